#include "mainwindow/Leftovers.h"

#include <QFileInfo>
#include <string_view>

#include "common/Log.h"
#include "common/Utils.h"
#include "platform/FileWrite.h"
#include "platform/ProgramFolder.h"
#include "platform/Settings.h"
#include "runstate/ReportPage.h"
#include "upgrader/Installation.h"

namespace startup {
namespace {

// In a folder that is wholly ours, the temporary file of any write: "." name "." and six
// letters or digits.
bool IsAnyLeftoverTemp(std::string_view name) {
    const size_t dot = name.rfind('.');
    return dot != std::string_view::npos && dot > 1 && name[0] == '.' &&
           platform::IsLeftoverTempName(name, name.substr(1, dot - 1));
}

}  // namespace

void RemoveLeftovers() {
    // The report pages hold the password.
    reportpage::RemovePagesOfEarlierRuns();
    // Its files carry patients' names: a folder left open by an older build is closed.
    platform::RemoveOwnFiles(platform::ProgramFilesFolder(), IsAnyLeftoverTemp);
    for (const std::string& folder : modFunc::PrivateTempFolders())
        platform::RemoveLeftoverTemps(folder, {"sleeplogtemp.pdf"});
    const std::string app = platform::AppTitle();
    platform::RemoveLeftoverTemps(QFileInfo(QString::fromStdString(platform::SettingsFilePath(app))).absolutePath().toStdString(),
                                  {app + ".ini"}, true);
    const std::string exe = platform::AppExeName();
    platform::RemoveLeftoverTemps(platform::AppPath(), {"update.exe.bat", "update.exe.bat.sig", "Movanta Client Upgrader",
                                                        exe + ".log", exe + ".old.log"});
    // What an upgrade left beside the program files; while its journal is there, the
    // upgrader alone deals with them.
    for (const std::string& line : upgrader::Installation::RemoveLeftovers(platform::AppPath())) modFunc::WriteLog(line);
}

}  // namespace startup
