#include "mainwindow/SingleInstance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Log.h"

namespace singleinstance {
namespace {

constexpr char kRaise[] = "raise\n";

// A real folder (no link) of this user's own that no one else may enter. An open folder
// is not closed here: others may have put entries into it already.
bool IsOwnClosedFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

// The socket's folder, or empty with the folder refused in `refused`.
std::string PrivateFolder(std::string* refused = nullptr) {
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
        if (IsOwnClosedFolder(run)) return run;
        if (refused) *refused = run;
        return {};
    }
    std::string base = QDir::tempPath().toStdString();
    if (base.empty()) base = "/tmp";
    const std::string dir = base + "/movanta-" + std::to_string(::geteuid());
    ::mkdir(dir.c_str(), 0700);
    if (IsOwnClosedFolder(dir)) return dir;
    if (refused) *refused = dir;
    return {};
}

}  // namespace

std::string SocketPath(const std::string& name) {
    const std::string folder = PrivateFolder();
    return folder.empty() ? std::string() : folder + "/" + name + ".instance";
}

bool PeerIsSameUser(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::geteuid();
}

Instance::Instance(std::string name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

Instance::~Instance() {
    if (server_) server_->close();
}

bool Instance::AnotherRunning(std::function<void()> raise) {
    std::string refused;
    const std::string folder = PrivateFolder(&refused);
    if (folder.empty()) {
        // No folder of our own: no channel to share, and this instance runs alone.
        modFunc::WriteLog("No check for another running client: " + refused +
                          " is not this user's own or is open to other users");
        return false;
    }
    const QString qpath = QString::fromStdString(folder + "/" + name_ + ".instance");
    {
        QLocalSocket probe;
        probe.connectToServer(qpath);
        // Only an instance of this user's may make this start end.
        if (probe.waitForConnected(1000) && PeerIsSameUser(static_cast<int>(probe.socketDescriptor()))) {
            probe.write(kRaise);
            probe.flush();
            probe.waitForBytesWritten(1000);
            probe.disconnectFromServer();
            return true;
        }
    }
    // No one answers: a socket left by an instance that ended is removed.
    QLocalServer::removeServer(qpath);
    raise_ = std::move(raise);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &Instance::OnConnection);
    server_->listen(qpath);
    return false;
}

bool Instance::Listening() const { return server_ && server_->isListening(); }

void Instance::OnConnection() {
    while (QLocalSocket* s = server_->nextPendingConnection()) {
        connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
        if (!PeerIsSameUser(static_cast<int>(s->socketDescriptor()))) {
            s->abort();
            continue;
        }
        connect(s, &QLocalSocket::readyRead, this, [this, s] {
            const QByteArray got = s->readAll();
            if (got.contains("raise") && raise_) raise_();
        });
    }
}

}  // namespace singleinstance
