#pragma once
// A release database of the local release host (and of the upgrade tests): a SQLite file
// reached through unixODBC and the SQLite ODBC driver, registered as "SQLite3" in a
// private odbcinst.ini (no root needed; FreeTDS beside it when installed), with the
// tables Releases and ReleasesFiles.
#include <cstdint>
#include <string>

namespace movanta::releasehost {

class ReleaseDatabase {
public:
    // Creates the file and its two tables in folder.
    explicit ReleaseDatabase(const std::string& folder);

    void AddRelease(int64_t id, const std::string& releaseNum);
    void AddFile(int64_t releaseId, const std::string& fileName, int64_t size);

    const std::string& Path() const { return path_; }
    // The driver name and the connection options the upgrader is configured with.
    static const char* Driver() { return "SQLite3"; }
    static const char* Options() { return "BigInt=1"; }

    // Points unixODBC at the private driver registration; safe to call more than once.
    static void RegisterDriver();
    // The folder of that registration (what ODBCSYSINI names).
    static std::string DriverFolder();

private:
    void Exec(const std::string& sql, const std::string& text = "", int64_t a = 0, int64_t b = 0, int binds = 0);
    std::string path_;
};

}  // namespace movanta::releasehost
