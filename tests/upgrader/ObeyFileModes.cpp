/*
 * Lets a test running as root meet file modes as other users do: the constructor clears the
 * capabilities that bypass permission checks for the calling thread, the destructor restores the
 * saved effective sets, and a probe file tells whether a folder still accepts new files.
 */
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "UpgradeTestKit.h"

namespace movanta::test {

namespace {
bool GetCaps(__user_cap_data_struct data[2]) {
    __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &h, data) == 0;
}
bool SetCaps(__user_cap_data_struct data[2]) {
    __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &h, data) == 0;
}
// All three capability numbers are below 32, so they sit in the first of the two 32-bit capability
// words.
constexpr unsigned kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER);
}  // namespace

ObeyFileModes::ObeyFileModes() {
    if (::geteuid() != 0) return;
    __user_cap_data_struct d[2] = {};
    if (!GetCaps(d)) return;
    savedEffective_[0] = d[0].effective;
    savedEffective_[1] = d[1].effective;
    d[0].effective &= ~kOverrides;
    // Only a successful drop is undone later; a non-root process or a failed call leaves nothing
    // to restore.
    dropped_ = SetCaps(d);
}

ObeyFileModes::~ObeyFileModes() {
    if (!dropped_) return;
    __user_cap_data_struct d[2] = {};
    if (!GetCaps(d)) return;
    d[0].effective = savedEffective_[0];
    d[1].effective = savedEffective_[1];
    SetCaps(d);
}

bool ObeyFileModes::Unwritable(const std::string& folder) {
    std::string probe = folder + "/.probe";
    // Any failure to create the probe counts as unwritable; a created probe is closed and removed
    // at once.
    int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return true;
    ::close(fd);
    ::unlink(probe.c_str());
    return false;
}

}  // namespace movanta::test
