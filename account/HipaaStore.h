#pragma once
// The patient table and the patient-ID file. In patient-ID mode the service knows every
// user only as "HIPAA" with the HIPAA id it assigned; the patients' names live here,
// keyed by the service's user id, and nowhere else.
//
// File format: one text of code-page bytes without line breaks, the records in table
// order, each record four fields "UserID,HipaaID,FirstName,LastName", records separated
// by ","; no quoting. An empty table has no file. A legacy file is the same text
// enciphered as a whole with CryptText; it is read, never written.
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct HipaaUser {
    int32_t UserID = 0;
    std::string FirstName;
    std::string LastName;
    std::string HipaaID;
};

// The patient table in file order, and its number of records (kept equal to the size).
extern std::vector<HipaaUser> gHipaaTable;
extern int32_t gHipaaCount;
// Full path of the patient-ID file; empty until located.
extern std::string gHipaaFilename;
// The setting "Encrypt Users" as read at start: empty while the file on disk may still be
// in the legacy enciphered form, "0" once it has been written plain.
extern std::string gEncryptUsers;

namespace modFunc {

// ---- File format (no windows, no settings) ---------------------------------------------

// The file text of the records.
std::string HipaaFileText(const std::vector<HipaaUser>& table);
// The records of a plain file text. Raises VbError 9 when there is no record or a record
// runs past the last field, 13 (or 6) when a user id field is not a 32-bit number.
std::vector<HipaaUser> ParseHipaaText(const std::string& text);
// True when the text is a whole number of records, each with a numeric user id.
bool IsWholeHipaaText(const std::string& text);
// True when the file is missing or holds 0 bytes.
bool HipaaFileMissing(const std::string& path);
// The plain text of the file: read whole, deciphered with the configured key when
// `maybeLegacy` is set and the text does not already parse as whole plain records (a
// plain copy from another installation). Missing or empty file: the empty text.
// Raises VbError on a read failure.
std::string ReadHipaaFileText(const std::string& path, bool maybeLegacy);
// Writes the text whole or not at all (a temporary file beside it, then rename),
// owner-only. Raises VbError (61 disk full, 70 permission denied, 76 path not found,
// 75 otherwise) and leaves the old file as it was.
void WriteHipaaFileText(const std::string& path, const std::string& text);

// ---- Names ---------------------------------------------------------------------------

// A field that would split a record (a ",").
bool HipaaFieldUnsafe(const std::string& field);
// In patient-ID mode: false, after telling the user, when a name holds a ",". Outside
// patient-ID mode always true. Windows that take patients' names call it before saving.
bool CheckHipaaNames(const std::string& firstName, const std::string& lastName);
// A typed name in the file's code page. False, after telling the user, when it has
// letters outside it (`out` then stays as it was): the name is refused rather than
// kept with "?" in their place.
bool HipaaNameText(const QString& typed, std::string& out);

// ---- Location ------------------------------------------------------------------------

// Program folder + "/hipaaids" + gAccountID + ".bvf".
std::string DefaultHipaaFilename();
// Makes sure gHipaaFilename names an existing file: the stored location, else the default
// one when that file exists, else the user picks one in a save dialog (asked again until a
// location can be created). Stores the location as "HIPAA Filename".
void GetHipaaFilename();
// Lets the user pick a new location, writes the table there and stores it. The file at
// the old location stays. A location that cannot be written keeps the old one.
void MoveHipaaFilename();

// ---- Table operations (nothing happens outside patient-ID mode) ---------------------

// The patient names window that LoadHipaaIDs opens to rebuild the table (shown modally,
// returns when it has closed). Set by the window layer; without it such a load fails.
void SetPatientNamesWindow(std::function<void()> show);

// Writes the table to the file (an empty table deletes it); afterwards "Encrypt Users" is
// "0". A failure is shown (not logged), the old file stays, and the result is false.
bool SaveHipaaIDs();
// Locates and reads the file at sign-in; when it is missing, empty or does not match the
// account's users, the patient names window rebuilds the table. A failure is shown and
// ends the program.
void LoadHipaaIDs();
// Removes the user's record and saves. An unknown user id is shown and changes nothing.
void DeleteHipaaUser(int32_t userID);
// Appends a record and saves. Raises to the caller (VbError 5 for a field with ",").
void AddHipaaUser(int32_t userID, const std::string& hipaaID, const std::string& firstName,
                  const std::string& lastName);
// Index of the user's record, or -1. Shows nothing.
int32_t FindHipaaUser(int32_t userID);
// A copy of the user's record; `hipaaCtr` receives its index. An unknown user id is shown,
// gives an empty record and the index -1, so that no caller writes into another
// patient's record.
HipaaUser GetHipaaUserByUserID(int32_t userID, int32_t& hipaaCtr);

}  // namespace modFunc
