#pragma once
// The release database over ODBC (Qt Sql's QODBC driver): which release is the newest,
// which one is installed, which files changed since, and how large each one is. The SQL
// runs unchanged on SQL Server and SQLite; every value from outside is a bound parameter.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "upgrader/UpgraderUtil.h"

namespace upgrader {

// Error number of a failed database call (the provider's "unspecified error").
inline constexpr long kDbErrorNumber = -2147467259;

class ReleaseDb {
public:
    ReleaseDb();
    ~ReleaseDb();
    ReleaseDb(const ReleaseDb&) = delete;
    ReleaseDb& operator=(const ReleaseDb&) = delete;

    // Opens the connection; on failure raises a VbError whose text never holds the password.
    void Open(const DbSettings& settings, int timeoutSeconds);

    // The ReleaseNum of the release with the greatest ReleaseID; none without releases.
    std::optional<std::string> LatestRelease();
    // The ReleaseID of the release named releaseNum; 0 when there is no such row.
    int32_t ReleaseIdOf(const std::string& releaseNum);
    // The distinct file names of every release with an id greater than releaseId.
    std::vector<std::string> FilesAfter(int32_t releaseId);
    // The Filesize of the file's row with the greatest ReleaseID.
    int64_t LatestSize(const std::string& fileName);

    // The connection text the open connection keeps (no password in it).
    std::string KeptConnectionText() const;

private:
    [[noreturn]] void Fail(const std::string& what, const std::string& driverText) const;
    std::string connName_;
    std::string password_;  // only to keep it out of error texts
};

}  // namespace upgrader
