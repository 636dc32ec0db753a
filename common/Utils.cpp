#include "common/Utils.h"

#include <QDir>
#include <QRandomGenerator>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Error.h"
#include "common/Log.h"
#include "platform/Locale.h"
#include "platform/Time.h"

ReleaseTriple gDeviceRelease;
ReleaseTriple gClientRelease;
ReleaseTriple gFirmwareRelease;
ReleaseTriple gWexaFirmwareRelease;
ReleaseTriple gSoftwareRelease;
ReleaseTriple gDorvelFirmwareRelease;
ReleaseTriple gNibbetFirmwareRelease;

namespace modFunc {
namespace {

bool AtLeast(const ReleaseTriple& current, const ReleaseTriple& latest) {
    if (current.R1 != latest.R1) return current.R1 > latest.R1;
    if (current.R2 != latest.R2) return current.R2 > latest.R2;
    return current.R3 >= latest.R3;
}

[[noreturn]] void ParseDateFails(long number = vbErrInvalidCall) { RaiseError(number, "ParseDate"); }

// A folder only this user can enter, for temporary files that may hold personal data.
// It must be a real folder (no link) owned by the user; its mode is tightened to 0700.
bool IsPrivateFolder(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

}  // namespace

namespace {

std::string TempBase() {
    std::string base = QDir::tempPath().toStdString();
    return base.empty() ? "/tmp" : base;
}
std::string PrivateFolderName() { return "movanta-" + std::to_string(::geteuid()); }

}  // namespace

std::string PrivateTempFolder() {
    static std::string cached;
    if (!cached.empty() && IsPrivateFolder(cached)) return cached;
    const std::string base = TempBase();
    const std::string folder = base + "/" + PrivateFolderName();
    if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
        if (IsPrivateFolder(folder)) return cached = folder;
    }
    // The usual name is taken by someone else: a fresh folder of our own.
    std::string tmpl = folder + "-XXXXXX";
    if (::mkdtemp(tmpl.data()) != nullptr) return cached = tmpl;
    return {};
}

std::vector<std::string> PrivateTempFolders() {
    std::vector<std::string> folders;
    const std::string base = TempBase();
    const std::string usual = PrivateFolderName();
    auto ours = [](const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
               (st.st_mode & 077) == 0;
    };
    if (ours(base + "/" + usual)) folders.push_back(base + "/" + usual);
    // Fresh folders: the usual name, a dash and mkdtemp's six characters, in upper or lower
    // case as a listing's name pattern takes them. Matched by hand: on the start-up's path a
    // pattern costs a regular expression compiled for it, more than the scan itself.
    const QString prefix = QString::fromStdString(usual + "-");
    std::vector<std::string> fresh;
    if (DIR* dir = ::opendir(base.c_str())) {
        while (const dirent* e = ::readdir(dir)) {
            const QString name = QString::fromLocal8Bit(e->d_name);
            if (name.size() == prefix.size() + 6 && name.startsWith(prefix, Qt::CaseInsensitive))
                fresh.push_back(e->d_name);
        }
        ::closedir(dir);
    }
    std::sort(fresh.begin(), fresh.end());
    for (const std::string& name : fresh)
        if (const std::string path = base + "/" + name; ours(path)) folders.push_back(path);
    return folders;
}

bool LatestRelease(int32_t& kind) {
    try {
        switch (kind) {
            case 0: return AtLeast(gDeviceRelease, gFirmwareRelease);
            case 1: return AtLeast(gDeviceRelease, gWexaFirmwareRelease);
            case 2: return AtLeast(gClientRelease, gSoftwareRelease);
            case 3: return AtLeast(gDeviceRelease, gDorvelFirmwareRelease);
            case 4: return AtLeast(gDeviceRelease, gNibbetFirmwareRelease);
            default: return false;
        }
    } catch (const std::exception& ex) {
        HandleReport(ErrorReport(ToVbError(ex), "LatestRelease", "Form modFunc", 0, false), kLog | kShow);
        return false;
    }
}

VbDate ParseDate(const std::string& text, const std::string& pattern) {
    // Runs of digits; any other character ends a run.
    std::vector<std::string> runs;
    std::string run;
    for (char c : text + " ") {
        if (c >= '0' && c <= '9') {
            run += c;
        } else if (!run.empty()) {
            runs.push_back(run);
            run.clear();
        }
    }
    std::vector<std::string> parts;
    std::string part;
    for (char c : pattern) {
        if (c == '/') {
            parts.push_back(part);
            part.clear();
        } else {
            part += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
    }
    parts.push_back(part);

    auto readInt16 = [](const std::string& digits) {
        int32_t v = 0;
        for (char c : digits) {
            v = v * 10 + (c - '0');
            if (v > 32767) ParseDateFails(vbErrOverflow);
        }
        return v;
    };

    bool haveMonth = false, haveDay = false, haveYear = false;
    int32_t month = 0, day = 0, year = 0;
    for (size_t i = 0; i < parts.size() && i < runs.size(); ++i) {
        const std::string& p = parts[i];
        if (p == "M" || p == "MM") {
            month = readInt16(runs[i]);
            haveMonth = true;
        } else if (p == "D" || p == "DD") {
            day = readInt16(runs[i]);
            haveDay = true;
        } else if (p == "YY") {
            const int32_t v = readInt16(runs[i]);
            if (v > 99) ParseDateFails();
            year = v < 50 ? 2000 + v : 1900 + v;
            haveYear = true;
        } else if (p == "YYYY") {
            const int32_t v = readInt16(runs[i]);
            if (v < 100 || v > 9999) ParseDateFails();
            year = v;
            haveYear = true;
        } else {
            break;
        }
    }
    if (!haveMonth || !haveDay || !haveYear) ParseDateFails();
    const VbDate result = VbDate::DateSerial(year, month, day);
    // Carried months and days may leave the calendar the program's dates cover.
    const QDate d = result.Date();
    if (!d.isValid() || d.year() < 100 || d.year() > 9999) ParseDateFails();
    return result;
}

int32_t GetAge(const VbDate& dateOfBirth) {
    const QDate born = dateOfBirth.Date();
    if (!born.isValid()) RaiseError(vbErrTypeMismatch, "GetAge");
    const QDate today = platform::Now().date();
    int32_t age = today.year() - born.year();
    if (born.month() > today.month() || (born.month() == today.month() && born.day() > today.day())) --age;
    return age;
}

std::string GetTempFile(const std::string& prefix) {
    const std::string folder = PrivateTempFolder();
    if (folder.empty()) return {};
    std::string lead = prefix.substr(0, prefix.find('\0')).substr(0, 3);
    for (char& c : lead)
        if (c == '/') c = '_';  // a prefix names a file, never a folder
    // Unique numbers of up to four hex digits, from a random start, as many as there are.
    const uint32_t start = QRandomGenerator::global()->bounded(0x10000u);
    for (uint32_t n = 0; n < 0x10000u; ++n) {
        const uint32_t unique = (start + n) & 0xFFFFu;
        if (unique == 0) continue;
        char hex[8];
        std::snprintf(hex, sizeof hex, "%X", unique);
        const std::string path = folder + "/" + lead + hex + ".tmp";
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) return {};
    }
    return {};
}

std::string GetLocale(int32_t lcid, int32_t item) {
    int line = 0;
    try {
        line = 10;
        std::string value;
        const bool found = platform::GetLocaleItem(lcid, item, value);
        line = 20;
        // The system answers an unknown item with nothing, which no text can be cut from.
        if (!found) RaiseError(vbErrInvalidCall, "GetLocale");
        line = 30;
        return value.substr(0, value.find('\0'));
    } catch (const std::exception& ex) {
        HandleReport(ErrorReport(ToVbError(ex), "GetLocale", "Form frmMain", line), kLog | kShow);
        return {};
    }
}

bool IsArrayEmpty(const std::vector<std::string>* array) { return array == nullptr || array->empty(); }

}  // namespace modFunc
