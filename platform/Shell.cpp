/*
 * Supplies the shell service that every caller reaches through Shell(): a Qt-based real one by
 * default, or whatever SetShellService installed. Open hands a path or address to its default
 * program, Start launches a program detached, and StartAndWait blocks until the child ends.
 */
#include "platform/Shell.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QUrl>

namespace platform {
namespace {
QStringList Args(const std::vector<std::string>& args) {
    QStringList l;
    for (const auto& a : args) l << QString::fromStdString(a);
    return l;
}

class RealShell : public ShellService {
public:
    bool Open(const std::string& target) override {
        QString t = QString::fromStdString(target);
        QUrl url = QFileInfo::exists(t) ? QUrl::fromLocalFile(t) : QUrl(t);
        return QDesktopServices::openUrl(url);
    }
    bool Start(const std::string& program, const std::vector<std::string>& args, const std::string& dir) override {
        return QProcess::startDetached(QString::fromStdString(program), Args(args), QString::fromStdString(dir));
    }
    int StartAndWait(const std::string& program, const std::vector<std::string>& args, const std::string& dir) override {
        QProcess p;
        p.setWorkingDirectory(QString::fromStdString(dir));
        p.start(QString::fromStdString(program), Args(args));
        if (!p.waitForStarted()) return -1;
        // -1 waits with no time limit. A crash or kill is not a NormalExit, so it gives -1 like a
        // failed start.
        p.waitForFinished(-1);
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }
};
RealShell gReal;
ShellService* gService = nullptr;
}  // namespace

// The installed service wins, and nullptr falls back to gReal. The pointer is not owned, so it
// must stay alive until it is replaced.
ShellService& Shell() { return gService ? *gService : gReal; }
void SetShellService(ShellService* service) { gService = service; }

}  // namespace platform
