#include "mainwindow/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <cstdlib>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace singleinstance {
namespace {

constexpr char kRaise[] = "raise\n";

// A folder of this user's own that no one else may enter.
std::string PrivateFolder() {
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
        struct stat st {};
        if (::stat(run, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
            (st.st_mode & 077) == 0)
            return run;
    }
    const std::string dir = "/tmp/movanta-" + std::to_string(::getuid());
    ::mkdir(dir.c_str(), 0700);
    struct stat st {};
    if (::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid()) {
        if ((st.st_mode & 077) != 0) ::chmod(dir.c_str(), 0700);
        return dir;
    }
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
    return cred.uid == ::getuid();
}

Instance::Instance(std::string name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

Instance::~Instance() {
    if (server_) server_->close();
}

bool Instance::AnotherRunning(std::function<void()> raise) {
    const std::string path = SocketPath(name_);
    if (path.empty()) return false;  // no private folder: nothing to share, run alone
    const QString qpath = QString::fromStdString(path);
    {
        QLocalSocket probe;
        probe.connectToServer(qpath);
        if (probe.waitForConnected(1000)) {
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
