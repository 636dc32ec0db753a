#include "mainwindow/StartupWarmUp.h"

#include <QDBusConnection>
#include <QFontMetricsF>
#include <mutex>
#include <thread>

#include "account/FormLayout.h"
#include "platform/EndProgram.h"

namespace startup {
namespace {

std::mutex gMutex;
// Never destroyed: an end that skips EndWarmUp must not meet a joinable thread object.
std::thread* gBus = nullptr;
std::thread* gFonts = nullptr;

}  // namespace

void BeginWarmUp() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gBus) return;
    // Both are safe from any thread: the bus manager and the font database lock for
    // themselves, and whichever thread comes second finds the work done.
    gBus = new std::thread([] { QDBusConnection::sessionBus(); });
    // The sign-in window's font: the database read and the search for a stand-in when the
    // family is not installed are shared by every thread.
    gFonts = new std::thread([] { QFontMetricsF(accountui::DesignFont("Verdana", 9.75)).height(); });
    // An end within the first milliseconds (a second start of the client ends at once)
    // must not tear the libraries down under the threads.
    platform::AddWaitBeforeEnd(EndWarmUp);
}

void EndWarmUp() {
    std::lock_guard<std::mutex> lock(gMutex);
    for (std::thread* t : {gBus, gFonts})
        if (t && t->joinable()) t->join();
}

}  // namespace startup
