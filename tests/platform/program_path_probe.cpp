// Reads the program's folder and name, replaces its own executable as an update does,
// and reads them again: one line each time.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/ProgramFolder.h"

int main() {
    const std::string before = platform::AppPath() + "/" + platform::AppExeName();
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || !std::filesystem::remove(self, ec)) return 2;
    std::ofstream(self) << "the new release\n";
    const std::string after = platform::AppPath() + "/" + platform::AppExeName();
    std::printf("%s\n%s\n", before.c_str(), after.c_str());
    return 0;
}
