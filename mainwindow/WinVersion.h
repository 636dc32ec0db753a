#pragma once
// The system's version text, "Name Version build Build (ServicePack)", logged at start and
// sent with the computer settings. The Windows table is kept as the pure function it
// is; on Linux the record is filled from os-release and the kernel's release:
// Name = NAME, Version = VERSION_ID, Build = the kernel release, ServicePack = the
// VERSION_CODENAME (for example "Debian GNU/Linux 12 build 6.1.0-18-amd64 (bookworm)").
#include <cstdint>
#include <string>

struct WinVersionInfo {
    std::string Name;
    std::string Version;
    std::string ServicePack;
    std::string Build;
};

namespace winversion {

// The Windows name for a platform id and major and minor version.
std::string WindowsName(int32_t platformId, uint32_t major, uint32_t minor);
// Fills the record as the Windows version query did (the build's low 16 bits in decimal,
// the service pack up to its first NUL, at most 128 characters).
void FillFromWindows(WinVersionInfo& info, int32_t platformId, uint32_t major, uint32_t minor, uint32_t build,
                     const std::string& servicePack);
// Fills the record from the text of an os-release file and the kernel's release.
void FillFromLinux(WinVersionInfo& info, const std::string& osRelease, const std::string& kernelRelease);
// Name, " ", Version, " build ", Build, " (", ServicePack, ")".
std::string VersionText(const WinVersionInfo& info);

}  // namespace winversion
