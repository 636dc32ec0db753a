#include "platform/ProgramFolder.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <filesystem>

namespace platform {
namespace {
std::string gFolderOverride;
std::string gNameOverride;
std::string gTitle = "MovantaClient";

std::filesystem::path Executable() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : p;
}
}  // namespace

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
