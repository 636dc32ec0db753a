/*
 * Keeps the patient table in memory and in the patient-ID file. Loading locates the file, reads it
 * whole (deciphering a legacy copy), splits it into records and accepts them when their count
 * matches the account's loaded users. Otherwise the patient names window rebuilds the table. Every
 * change copies gHipaaTable, edits the copy and installs it through SetTable, which keeps
 * gHipaaCount equal to the size, then calls SaveHipaaIDs. Failures become VbErrors reported with
 * the step marker `line` of the procedure that caught them.
 */
#include "account/HipaaStore.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "account/LoginState.h"
#include "account/SoapMessage.h"
#include "account/Users.h"
#include "common/Cipher.h"
#include "common/Error.h"
#include "common/Log.h"
#include "platform/Config.h"
#include "platform/Cp1252.h"
#include "platform/Dialogs.h"
#include "platform/FileWrite.h"
#include "platform/ProgramFolder.h"
#include "platform/Settings.h"

std::vector<HipaaUser> gHipaaTable;
int32_t gHipaaCount = 0;
std::string gHipaaFilename;
std::string gEncryptUsers;

namespace modFunc {
namespace {

const char* const kSection = "App Settings";
const char* const kObject = "Module modFunc";
const char* const kCrLf = "\r\n";

// n commas give n + 1 fields, and empty fields are kept: "1,,a" gives {"1", "", "a"}. Empty text
// gives one empty field.
std::vector<std::string> SplitFields(const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos) {
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, comma - start));
        start = comma + 1;
    }
}

// Any errno not listed maps to the general path/file access error.
long ErrnoToVbError(int err) {
    switch (err) {
        case ENOSPC: case EDQUOT: return vbErrDiskFull;
        case EACCES: case EPERM: case EROFS: return vbErrPermissionDenied;
        case ENOENT: case ENOTDIR: return vbErrPathNotFound;
        default: return vbErrPathAccess;
    }
}

[[noreturn]] void RaiseErrno(int err, const std::string& source) {
    long number = ErrnoToVbError(err);
    throw VbError(number, ErrorDescription(number), source);
}

bool IsFile(const std::string& path) {
    std::error_code ec;
    // An empty path is refused without touching the file system. A query error counts as "not a
    // file".
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// The write test of a chosen location: open for appending, created (owner-only) when missing.
bool CanCreate(const std::string& path) {
    // There is no O_TRUNC, so an existing file keeps its contents. Mode 0600 applies only when the
    // file is created.
    int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    // The open can succeed on a device or similar path, so the path must also be a regular file.
    return IsFile(path);
}

void Show(const VbError& e, const std::string& procedure, int line) {
    HandleReport(ErrorReport(e, procedure, kObject, line), kShow);
}

void SetTable(std::vector<HipaaUser> table) {
    gHipaaTable = std::move(table);
    // The count is derived here only, so every table change must go through SetTable.
    gHipaaCount = static_cast<int32_t>(gHipaaTable.size());
}

std::function<void()> gNamesWindow;

void ShowNamesWindow() {
    // Without the window nothing can rebuild the table: a load that needs it fails as such
    // instead of carrying on without the patients' names.
    if (!gNamesWindow) throw VbError(vbErrInvalidCall, "No window can ask for the patients' names", "LoadHipaaIDs");
    // Runs synchronously; LoadHipaaIDs returns only after the window has closed.
    gNamesWindow();
}

}  // namespace

// Passing an empty function puts loads that need the window back to failing.
void SetPatientNamesWindow(std::function<void()> show) { gNamesWindow = std::move(show); }

// ---- File format -----------------------------------------------------------------------

std::string HipaaFileText(const std::vector<HipaaUser>& table) {
    std::string text;
    for (size_t i = 0; i < table.size(); ++i) {
        const HipaaUser& r = table[i];
        // The comma goes between records, not after the last, so two records give 8 fields. An
        // empty table gives empty text.
        if (i) text += ',';
        text += std::to_string(r.UserID);
        text += ',';
        text += r.HipaaID;
        text += ',';
        text += r.FirstName;
        text += ',';
        text += r.LastName;
    }
    return text;
}

std::vector<HipaaUser> ParseHipaaText(const std::string& text) {
    std::vector<std::string> fields = SplitFields(text);
    const auto f = static_cast<double>(fields.size());
    // n - 1 is F / 4 - 1 rounded to the nearest whole number, halves to the even one.
    const long n = std::lrint(f / 4.0 - 1.0) + 1;
    if (n < 1) RaiseError(vbErrSubscript, "LoadHipaaIDs");
    std::vector<HipaaUser> table;
    table.reserve(static_cast<size_t>(n));
    for (long i = 0; i < n; ++i) {
        const size_t first = static_cast<size_t>(4 * i);
        // Catches rounding up past the data. With 10 fields, 1.5 rounds to 2 and n = 3, but record
        // 3 would need fields 8 to 11.
        if (first + 3 >= fields.size()) RaiseError(vbErrSubscript, "LoadHipaaIDs");
        HipaaUser r;
        // A non-numeric user id raises from ReadLong and aborts the whole parse.
        r.UserID = WebRequest::ReadLong(fields[first]);
        r.HipaaID = fields[first + 1];
        r.FirstName = fields[first + 2];
        r.LastName = fields[first + 3];
        table.push_back(std::move(r));
    }
    return table;
}

bool IsWholeHipaaText(const std::string& text) {
    std::vector<std::string> fields = SplitFields(text);
    // Stricter than ParseHipaaText: the count must be an exact multiple of 4, so empty text (one
    // field) is not whole.
    if (fields.size() < 4 || fields.size() % 4 != 0) return false;
    for (size_t i = 0; i < fields.size(); i += 4) {
        try {
            WebRequest::ReadLong(fields[i]);
        } catch (const VbError&) {
            return false;
        }
    }
    return true;
}

bool HipaaFileMissing(const std::string& path) {
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(path, ec)) return true;
    auto size = std::filesystem::file_size(path, ec);
    // A size that cannot be read counts as missing, the same as 0 bytes.
    return ec || size == 0;
}

std::string ReadHipaaFileText(const std::string& path, bool maybeLegacy) {
    // Empty text would make ParseHipaaText raise, which is why LoadHipaaIDs checks for a missing
    // file first.
    if (HipaaFileMissing(path)) return "";
    std::ifstream in(path, std::ios::binary);
    if (!in) RaiseErrno(errno, "LoadHipaaIDs");
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) RaiseError(vbErrDeviceIO, "LoadHipaaIDs");
    std::string text = s.str();
    // The deciphered text is not checked here; a bad key or damaged file is rejected later by
    // ParseHipaaText.
    if (maybeLegacy && !IsWholeHipaaText(text)) text = CryptText(text, platform::Config::Get().CipherKey());
    return text;
}

void WriteHipaaFileText(const std::string& path, const std::string& text) {
    platform::AtomicFile file;
    int err = file.Open(path);
    if (!err) err = file.Write(text);
    if (!err) err = file.Commit();
    // Each step runs only after the previous one returned 0, and the first nonzero errno is
    // raised.
    if (err) RaiseErrno(err, "SaveHipaaIDs");
}

// ---- Names -----------------------------------------------------------------------------

bool HipaaFieldUnsafe(const std::string& field) { return field.find(',') != std::string::npos; }

bool CheckHipaaNames(const std::string& firstName, const std::string& lastName) {
    if (!gUseHipaa) return true;
    // Only commas are refused here; letters outside the code page are HipaaNameText's concern.
    if (!HipaaFieldUnsafe(firstName) && !HipaaFieldUnsafe(lastName)) return true;
    platform::MsgBox(std::string("A patient's name cannot contain a comma.") + kCrLf +
                         "Please enter the name without \",\".",
                     platform::vbExclamation);
    return false;
}

bool HipaaNameText(const QString& typed, std::string& out) {
    if (platform::ToCp1252Exact(typed, out)) return true;
    // The message boxes speak the code page too: the letters cannot be quoted.
    platform::MsgBox(std::string("A patient's name can only hold Western European letters, the ones your HIPAA file "
                                 "keeps.") +
                         kCrLf + "Please enter the name without the other letters.",
                     platform::vbExclamation);
    return false;
}

// ---- Location --------------------------------------------------------------------------

std::string DefaultHipaaFilename() { return platform::AppPath() + "/hipaaids" + gAccountID + ".bvf"; }

// The save dialog that asks where the patient-ID file goes, proposing a name. With
// `replacing`, the table is then written to the file chosen, so the dialog asks before it
// takes one that exists; without, the file chosen is taken as it is.
static std::string AskHipaaFileLocation(const std::string& proposed, bool replacing) {
    platform::FileDialogRequest req;
    req.title = "Save HIPAA Data File";
    req.filter = "Borvane HIPAA File (*.bvf)|*.bvf";
    req.fileName = proposed;
    // Without a proposed place it opens in the program's folder, not in the folder the
    // program was started from.
    req.initialDir = platform::AppPath();
    req.save = true;
    req.askToReplace = replacing;
    return platform::ShowFileDialog(req);
}

void GetHipaaFilename() {
    const std::string& app = platform::AppTitle();
    // Without a stored setting, an in-memory gHipaaFilename is kept and still checked below.
    if (platform::HasSetting(app, kSection, "HIPAA Filename"))
        gHipaaFilename = platform::GetPathSetting(app, kSection, "HIPAA Filename");
    std::string preset;
    if (gHipaaFilename.empty()) {
        preset = DefaultHipaaFilename();
        // The default is adopted only if it exists. Otherwise it stays the dialog's proposal.
        if (IsFile(preset)) gHipaaFilename = preset;
    }
    // A location whose file has gone is dropped. In that case preset is empty, so cancelling the
    // dialog just asks again.
    if (!gHipaaFilename.empty() && !IsFile(gHipaaFilename)) gHipaaFilename.clear();
    if (gHipaaFilename.empty()) {
        platform::MsgBox(std::string("Unable to find your HIPAA data file!") + kCrLf +
                         "You must select a location for your HIPAA data," + kCrLf + "please click 'Ok' to continue.");
        while (gHipaaFilename.empty()) {
            std::string name = AskHipaaFileLocation(preset, false);
            if (name.empty()) name = preset;  // cancelled: the preset name is the choice
            if (name.empty()) continue;
            // This creates an empty file at the choice. A 0-byte file still counts as missing, so
            // LoadHipaaIDs then opens the names window.
            if (!CanCreate(name)) {
                platform::MsgBox("Could not save to the selected location, please choose another location!");
                continue;
            }
            gHipaaFilename = name;
        }
    }
    try {
        // The location is stored even when it has not changed.
        platform::SaveSetting(app, kSection, "HIPAA Filename", gHipaaFilename);
    } catch (const std::exception&) {
        // From the write test on, failures do not stop the location from being used.
    }
}

void MoveHipaaFilename() {
    const std::string& app = platform::AppTitle();
    if (platform::HasSetting(app, kSection, "HIPAA Filename"))
        gHipaaFilename = platform::GetPathSetting(app, kSection, "HIPAA Filename");
    // Kept so the old location can be restored when the write to the new one fails.
    const std::string previous = gHipaaFilename;
    std::string accepted;
    while (accepted.empty()) {
        std::string name = AskHipaaFileLocation(gHipaaFilename, true);
        // Cancelling rewrites the table at its current location.
        if (name.empty()) name = gHipaaFilename;  // cancelled: stay where it is
        if (name.empty()) continue;
        if (!CanCreate(name)) {
            platform::MsgBox("Could not save to the selected filename, please choose another location!");
            continue;
        }
        accepted = name;
    }
    gHipaaFilename = accepted;
    // SaveHipaaIDs shows its own failure, and outside patient-ID mode it returns true, so the
    // choice is kept.
    if (!SaveHipaaIDs()) {
        // The table could not be written there: keep using the location that holds it.
        gHipaaFilename = previous;
        return;
    }
    try {
        platform::SaveSetting(app, kSection, "HIPAA Filename", gHipaaFilename);
    } catch (const std::exception&) {
    }
}

// ---- Table operations ------------------------------------------------------------------

bool SaveHipaaIDs() {
    if (!gUseHipaa) return true;
    int line = 0;
    try {
        line = 10;
        if (gHipaaFilename.empty()) GetHipaaFilename();
        line = 20;
        // A non-empty table is written, and an empty table removes an existing file.
        if (gHipaaCount > 0) {
            // The whole table is checked before anything is written, so a bad field leaves the
            // file untouched.
            for (const HipaaUser& r : gHipaaTable)
                if (HipaaFieldUnsafe(r.HipaaID) || HipaaFieldUnsafe(r.FirstName) || HipaaFieldUnsafe(r.LastName))
                    throw VbError(vbErrInvalidCall, "A patient's field contains a comma", "SaveHipaaIDs");
            line = 30;
            WriteHipaaFileText(gHipaaFilename, HipaaFileText(gHipaaTable));
            line = 40;
            // Set only after the plain write succeeded. From then on, later loads no longer try to
            // decipher the file.
            platform::SaveSetting(platform::AppTitle(), kSection, "Encrypt Users", "0");
            gEncryptUsers = "0";
        } else if (!HipaaFileMissing(gHipaaFilename)) {
            line = 50;
            std::error_code ec;
            // A false result with no error means the file was already gone, which is not a
            // failure.
            if (!std::filesystem::remove(gHipaaFilename, ec) && ec) RaiseErrno(ec.value(), "SaveHipaaIDs");
        }
        return true;
    } catch (const std::exception& e) {
        Show(ToVbError(e), "SaveHipaaIDs", line);
        return false;
    }
}

void LoadHipaaIDs() {
    if (!gUseHipaa) return;
    int line = 0;
    try {
        line = 10;
        // The location is looked up again on every load, preferring the stored setting over
        // gHipaaFilename.
        GetHipaaFilename();
        line = 20;
        if (HipaaFileMissing(gHipaaFilename)) {
            platform::MsgBox(std::string("One or more patients were not found in your HIPAA file.") + kCrLf + kCrLf +
                                 "Please enter their names on the next screen.",
                             platform::vbExclamation);
            ShowNamesWindow();
            return;
        }
        line = 30;
        // Legacy is inferred from the setting as read at start: an empty value means the file may
        // still be enciphered.
        const bool legacy = gEncryptUsers.empty();
        std::vector<HipaaUser> records = ParseHipaaText(ReadHipaaFileText(gHipaaFilename, legacy));
        line = 40;
        // When no users have been counted (0 or less), any record count is accepted. With 3 users
        // and 2 records, the names window opens instead.
        if (gUsersLoaded <= 0 || static_cast<size_t>(gUsersLoaded) == records.size()) {
            // A save that was cut off left its temporary file (patients' names) beside it.
            const std::filesystem::path file(gHipaaFilename);
            // Temporary files are cleaned only after the file has parsed.
            platform::RemoveLeftoverTemps(file.parent_path().string(), {file.filename().string()});
            SetTable(std::move(records));
            // A legacy file is rewritten plain at once. Its failure is shown by SaveHipaaIDs, and
            // the load still succeeds.
            if (legacy) SaveHipaaIDs();
            return;
        }
        line = 50;
        platform::MsgBox(std::string("There was an error loading your patients' data.") + kCrLf + kCrLf +
                             "Please enter their names on the next screen.",
                         platform::vbExclamation);
        ShowNamesWindow();
    } catch (const std::exception& e) {
        // This also catches ShowNamesWindow raising because no window was set.
        HandleReport(ErrorReport(ToVbError(e), "LoadHipaaIDs", kObject, line), kShow | kEnd);
    }
}

void DeleteHipaaUser(int32_t userID) {
    if (!gUseHipaa) return;
    int line = 0;
    try {
        line = 10;
        // Only the first gHipaaCount records are searched, and with duplicate ids the first match
        // wins.
        int32_t i = FindHipaaUser(userID);
        if (i < 0) RaiseError(vbErrSubscript, "DeleteHipaaUser");
        line = 20;
        // Working on a copy means the global table changes only through SetTable.
        std::vector<HipaaUser> table = gHipaaTable;
        table.erase(table.begin() + i);
        SetTable(std::move(table));
        line = 30;
        // The in-memory table keeps the deletion even when the save fails.
        SaveHipaaIDs();
    } catch (const std::exception& e) {
        Show(ToVbError(e), "DeleteHipaaUser", line);
    }
}

void AddHipaaUser(int32_t userID, const std::string& hipaaID, const std::string& firstName,
                  const std::string& lastName) {
    if (!gUseHipaa) return;
    // Checked before the table changes. This raises to the caller instead of being shown.
    if (HipaaFieldUnsafe(hipaaID) || HipaaFieldUnsafe(firstName) || HipaaFieldUnsafe(lastName))
        throw VbError(vbErrInvalidCall, "A patient's field contains a comma", "AddHipaaUser");
    std::vector<HipaaUser> table = gHipaaCount > 0 ? gHipaaTable : std::vector<HipaaUser>{};
    // Braces follow the struct's field order (UserID, FirstName, LastName, HipaaID), not the
    // parameter order.
    table.push_back(HipaaUser{userID, firstName, lastName, hipaaID});
    SetTable(std::move(table));
    // The save result is ignored; a failure is shown by SaveHipaaIDs.
    SaveHipaaIDs();
}

int32_t FindHipaaUser(int32_t userID) {
    // Bounded by both size and count, so a negative count searches nothing.
    for (size_t i = 0; i < gHipaaTable.size() && i < static_cast<size_t>(std::max(gHipaaCount, 0)); ++i)
        if (gHipaaTable[i].UserID == userID) return static_cast<int32_t>(i);
    return -1;
}

HipaaUser GetHipaaUserByUserID(int32_t userID, int32_t& hipaaCtr) {
    int32_t i = FindHipaaUser(userID);
    hipaaCtr = i;
    if (i < 0) {
        Show(VbError(vbErrSubscript), "GetHipaaUserByUserID", 10);
        return HipaaUser{};
    }
    // A copy is returned; changes reach the table only through the index in hipaaCtr.
    return gHipaaTable[static_cast<size_t>(i)];
}

}  // namespace modFunc
