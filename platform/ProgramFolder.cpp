#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {
std::string gFolderOverride;
std::string gNameOverride;
std::string gTitle = "MovantaClient";

// Read once, at the first use: an executable replaced while it runs (as an update does)
// reads back as "<name> (deleted)", and the log would go to a file of that name.
std::filesystem::path Executable() {
    static const std::filesystem::path path = [] {
        std::error_code ec;
        std::string p = std::filesystem::read_symlink("/proc/self/exe", ec).string();
        if (ec) return std::filesystem::path();
        const std::string deleted = " (deleted)";
        if (p.size() > deleted.size() && p.compare(p.size() - deleted.size(), deleted.size(), deleted) == 0)
            p.erase(p.size() - deleted.size());
        return std::filesystem::path(p);
    }();
    return path;
}
}  // namespace

std::string ProgramFilesFolder() {
    const std::string folder = AppPath() + "/files";
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        ::mkdir(folder.c_str(), 0700);
    } else if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
        ::chmod(folder.c_str(), 0700);
    }
    return folder;
}

std::string AppPath() {
    if (!gFolderOverride.empty()) return gFolderOverride;
    return Executable().parent_path().string();
}

std::string AppExeName() {
    if (!gNameOverride.empty()) return gNameOverride;
    return Executable().stem().string();
}

void SetAppPathForTesting(const std::string& folder, const std::string& exeName) {
    gFolderOverride = folder;
    gNameOverride = exeName;
}

const std::string& AppTitle() { return gTitle; }
void SetAppTitle(const std::string& title) { gTitle = title; }

}  // namespace platform
