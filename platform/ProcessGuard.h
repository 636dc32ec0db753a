#pragma once
// What the process does about its own end and its memory image: no core dump (the
// process holds the password and patients' data), and a termination signal turned into a
// call on the UI thread, so that the program can end cleanly rather than die in place.
#include <QObject>
#include <csignal>

class QSocketNotifier;

namespace platform {

// Core dumps off: no core file (the size limit 0, also for the programs started from
// here) and no dump or trace through other means (the process is not dumpable).
void DisableCoreDumps();

// SIGTERM, SIGINT and SIGHUP, caught for the object's lifetime: the handler only writes
// the signal's number into a pipe, and terminationRequested follows on the thread that
// made the object, once; later signals are then ignored, so that the end is not broken
// off. The earlier handlers come back with the destructor.
class TerminationNotifier : public QObject {
    Q_OBJECT
public:
    explicit TerminationNotifier(QObject* parent = nullptr);
    ~TerminationNotifier() override;

signals:
    void terminationRequested(int signo);

private:
    void Drain();

    QSocketNotifier* notifier_ = nullptr;
    struct sigaction previous_[3] {};
    bool emitted_ = false;
};

}  // namespace platform
