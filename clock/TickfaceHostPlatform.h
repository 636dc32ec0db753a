#pragma once
// The platform layer as the clock control's services. Inside the library this is its
// own hidden copy (the system's clock and locale); in a host it is the host's, test
// replacements included, which ShareHostPlatform() hands to the control.
#include "clock/TickfaceHost.h"
#include "platform/Cp1252.h"
#include "platform/Locale.h"
#include "platform/Time.h"

namespace Tickface {

class PlatformServices final : public HostServices {
public:
    QDateTime Now() override { return platform::Now(); }
    QLocale Locale() override { return platform::CurrentLocale(); }
    QString GeneralDateText(const QDateTime& when) override {
        return platform::FromCp1252(platform::GeneralDateText(when));
    }
};

// Called once by the host, before its first clock refreshes.
inline void ShareHostPlatform() {
    static PlatformServices host;
    SetHostServices(&host);
}

}  // namespace Tickface
