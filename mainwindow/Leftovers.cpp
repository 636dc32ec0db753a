#include "mainwindow/Leftovers.h"

#include "runstate/ReportPage.h"

namespace startup {

void RemoveLeftovers() {
    // The report pages hold the password.
    reportpage::RemovePagesOfEarlierRuns();
}

}  // namespace startup
