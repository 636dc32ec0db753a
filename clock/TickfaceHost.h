#pragma once
// What the clock control takes from its host: the current local time and the locale.
// The library carries its own hidden copies of the platform layer and by default reads
// the system's clock and locale through them; a host that replaces its own (a manual
// clock, another locale) hands them over here, so host and library never share a
// symbol. ShareHostPlatform() (clock/TickfaceHostPlatform.h) hands over the host's
// platform layer in one call.
#include <QDateTime>
#include <QLocale>
#include <QString>

#include "clock/TickfaceExport.h"

namespace Tickface {

class HostServices {
public:
    virtual ~HostServices() = default;
    virtual QDateTime Now() = 0;
    virtual QLocale Locale() = 0;
    // The locale's general date and time (short date, blank, time with seconds; at
    // exactly midnight the date alone), shown for an empty time pattern.
    virtual QString GeneralDateText(const QDateTime& when) = 0;
};

// The host's services, or nullptr for the library's own. The host keeps the object
// alive while it is set.
TICKFACE_EXPORT void SetHostServices(HostServices* host);
// The services in force: the host's, or the library's own.
TICKFACE_EXPORT HostServices& Host();

}  // namespace Tickface
