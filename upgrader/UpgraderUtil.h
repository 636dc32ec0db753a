#pragma once
// Small pure helpers of the upgrader: text search, path tests, release file names, the
// database server named by the download host, the ODBC connection string, and error
// numbers for failed file-system calls.
#include <cstdint>
#include <string>

namespace upgrader {

// The upgrader's own program file: fetched into "upgrades" but never copied over the
// installation (the client moves it into place at its next start). Compared exactly.
inline constexpr const char* kUpgraderFileName = "Movanta Client Upgrader";
// The client program that the restart starts from the installation folder.
inline constexpr const char* kClientFileName = "MovantaClient";
// Application name and section of the client's per-user settings.
inline constexpr const char* kSettingsApp = "MovantaClient";
inline constexpr const char* kSettingsSection = "App Settings";
// Title of the window and of every message box.
inline constexpr const char* kTitle = "Movanta Client Upgrader";

// Error number of a failed transfer (the first object-defined error plus 1000).
inline constexpr long kTransferErrorNumber = -2147220504;
// Error number of a release list or downloaded file that failed its checks.
inline constexpr long kVerifyErrorNumber = -2147220503;

// Position (from 1) of the last occurrence of target in source at or after startAt;
// 0 when there is none. Characters compare exactly.
int FindLast(const std::string& source, const std::string& target, int startAt);

// True when path is not empty and names an existing file or folder.
bool PathExists(const std::string& path);

// The description of a failed system call's errno, as a message quotes its cause.
std::string Reason(int err);

// A release file name must be a plain name: not empty, no "\", "/", ":", no NUL or other
// control character, and neither "." nor "..".
bool IsPlainFileName(const std::string& name);
// True for the names the upgrader keeps for its own files beside the release files: the
// journal ".upgrade-journal", the lock file ".upgrade-lock", the kept release list
// ".upgrade-list" and its ".sig", and the helper files ".<name>.upgrade-new" and
// ".<name>.upgrade-old" of a replacement.
bool IsReservedName(const std::string& name);

// The database server named by the text of "server.txt": the whole text when it is 1 to
// 30 characters long and is a host name or address, optionally followed by ":port" or
// ",port"; otherwise the default server. A port comes back in the ",port" form that SQL
// Server drivers take. The text is never trimmed.
std::string ServerFromText(const std::string& text, const std::string& defaultServer);
// True when text is a host name, IPv4 address or bracketed IPv6 address, with an optional
// ":port" or ",port" (1..65535).
bool IsHostWithPort(const std::string& text);

// One attribute value of an ODBC connection string, braced when it holds characters
// that would otherwise end or change the attribute.
std::string OdbcValue(const std::string& value);

struct DbSettings {
    std::string driver;
    std::string server;
    std::string login;
    std::string password;
    std::string database;
    std::string extraOptions;  // further attributes from the configuration, e.g. "BigInt=1"
};
// True when the ODBC driver named (a registered name or a library path) is SQLite's.
bool IsSqliteDriver(const std::string& driver);
// The "Database" value that names the SQLite file at path for the SQLite ODBC driver, in
// ASCII whatever the path holds. The driver takes only narrow texts, and the driver
// manager converts the wide connection string Qt gives it into one byte for each UTF-16
// unit (and one more): a text that is longer in the thread's character set, or that the
// set cannot hold, reaches the driver with each unit cut to its low byte. Nor does the
// driver take a braced value. A path all in ASCII that needs no braces stays as it is;
// any other becomes a "file:" URI (the driver opens its file names as URIs) with every
// byte but letters, digits, "-._~" and "/" percent-encoded, so that each byte of the
// path, UTF-8 or not, reaches the file system as it stands. A value that is a "file:" URI
// already keeps its form, only its bytes outside ASCII encoded.
std::string SqliteDatabaseValue(const std::string& path);
// "DRIVER={...};Server=...;Uid=...;Pwd=...;Database=..." followed by the extra options.
// For the SQLite driver the database is given as SqliteDatabaseValue names it.
// Security information is not persisted (no PersistSecurityInfo).
std::string ConnectionString(const DbSettings& s);
// The same string with the password left out: what the connection keeps after opening.
std::string ConnectionStringWithoutPassword(const DbSettings& s);

// Error number for a failed file-system call: permission problems become
// permissionNumber (70 "Permission denied" or 75 "Path/File access error"), a full disk
// 61, a missing folder 76, an I/O error 57, anything else 75.
long ErrnoToVbError(int err, long permissionNumber);

// Percentage shown by the progress bar: 100 when the total is 0, capped at 100.
int ProgressPercent(int64_t done, int64_t total);

}  // namespace upgrader
