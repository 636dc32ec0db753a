/*
 * Creates a test's temporary folder from a template under the system temp path, and writes or
 * reads whole files in it as raw bytes.
 */
#include "tests/support/TempDir.h"

#include <QDir>
#include <fstream>
#include <sstream>

namespace movanta::test {

TempDir::TempDir() : dir_(QDir::tempPath() + "/t-XXXXXX") {}

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
    std::string p = fileStr(name);
    // Truncating drops any earlier content, so the file holds exactly the given bytes afterwards.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
}

std::string TempDir::read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace movanta::test
