#include "clock/TickfaceHost.h"

#include "clock/TickfaceHostPlatform.h"

namespace Tickface {
namespace {

PlatformServices gOwn;  // the library's own copy of the platform layer
HostServices* gHost = nullptr;

}  // namespace

void SetHostServices(HostServices* host) { gHost = host; }

HostServices& Host() { return gHost ? *gHost : gOwn; }

}  // namespace Tickface
