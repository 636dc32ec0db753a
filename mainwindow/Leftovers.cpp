#include "mainwindow/Leftovers.h"

#include "platform/ProgramFolder.h"
#include "runstate/ReportPage.h"

namespace startup {

void RemoveLeftovers() {
    // The report pages hold the password.
    reportpage::RemovePagesOfEarlierRuns();
    // Its files carry patients' names: a folder left open by an older build is closed.
    platform::ProgramFilesFolder();
}

}  // namespace startup
