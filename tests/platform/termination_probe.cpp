// A program that switches its core dumps off, catches the termination signals, says
// "ready" and ends with 128 + the number of the signal it got.
#include <QCoreApplication>
#include <cstdio>

#include "platform/ProcessGuard.h"

int main(int argc, char** argv) {
    platform::DisableCoreDumps();
    QCoreApplication app(argc, argv);
    platform::TerminationNotifier notifier;
    QObject::connect(&notifier, &platform::TerminationNotifier::terminationRequested, &app,
                     [](int signo) { QCoreApplication::exit(128 + signo); });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
