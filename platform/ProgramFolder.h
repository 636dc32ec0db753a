#pragma once
// The program folder (the folder of the running executable) and the program's file name.
#include <string>

namespace platform {

// Folder of the executable, without a trailing "/". Read once, at the first call (make it
// early): a later replacement of the executable does not change it.
std::string AppPath();
// The program's "files" folder (recorded data, the named copies that carry a patient's
// name, the firmware file): made 0700 when missing, and made so again when it is this
// user's and open to others. Its path.
std::string ProgramFilesFolder();
// File name of the executable without its extension (for the client: "MovantaClient").
std::string AppExeName();
// Tests point the program folder and name elsewhere; empty texts restore the real ones.
void SetAppPathForTesting(const std::string& folder, const std::string& exeName = "");

// The application title: the name of the per-user settings and the caption of every
// message box that names none.
const std::string& AppTitle();
void SetAppTitle(const std::string& title);

}  // namespace platform
