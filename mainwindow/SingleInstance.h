#pragma once
// One client per user: the first instance listens on a local socket in a folder only its
// user can enter; a second start connects, asks it to come forward and ends. The
// listener acts only on requests from its own user (the peer's credentials are checked).
// Plain Unix-domain sockets watched by the event loop: nothing else is needed at start.
#include <QObject>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <sys/types.h>

class QSocketNotifier;

namespace singleinstance {

// The socket's path, <folder>/<name>.instance, in the first of XDG_RUNTIME_DIR,
// $TMPDIR/movanta-<uid> and <XDG_CONFIG_HOME or ~/.config>/movanta-<uid> that is a real
// folder of this user's that no one else may enter (the last two made when missing). A
// folder passed over is noted; empty when none will do (AnotherRunning then notes it and
// lets this instance run alone).
std::string SocketPath(const std::string& name);
// True when the connected local socket's peer runs as this process's user.
bool PeerIsSameUser(int socketDescriptor);

class Instance : public QObject {
    Q_OBJECT
public:
    explicit Instance(std::string name, QObject* parent = nullptr);
    ~Instance() override;
    // True when another instance of this user runs: it has been asked to come forward.
    // Otherwise this instance now listens, and `raise` runs at each request.
    bool AnotherRunning(std::function<void()> raise);
    bool Listening() const;
    // The log lines of the last AnotherRunning (folders passed over, or no check at all),
    // handed over once: the check runs before the run's first log lines, which come first.
    std::vector<std::string> TakeNotes();

private:
    struct Peer {
        QSocketNotifier* notifier = nullptr;
        std::string received;
    };
    void OnConnection();
    void OnReadable(int fd);
    std::string name_;
    std::string path_;
    int listenFd_ = -1;
    ino_t inode_ = 0;
    std::map<int, Peer> peers_;
    std::function<void()> raise_;
    std::vector<std::string> notes_;
};

}  // namespace singleinstance
