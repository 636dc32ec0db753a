// A Qt generic plugin that only watches: the start-up benchmark loads it into the client
// and into the bare window alike (QT_QPA_GENERIC_PLUGINS), so that neither program is
// changed for the measurement. It writes, on the descriptor named in MOVANTA_PROBE_FD,
// one line per milestone with the CLOCK_MONOTONIC time in nanoseconds:
//   qapp <ns>              the application object is being set up (the plugin is created)
//   show <ns>              the window titled MOVANTA_PROBE_TITLE is shown
//   exposed <ns> <w>x<h>   that window is first exposed, with its size
#include <QCoreApplication>
#include <QEvent>
#include <QGenericPlugin>
#include <QWidget>
#include <QWindow>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unistd.h>

namespace {

long long Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

class Probe : public QObject {
public:
    Probe(int fd, QString title) : fd_(fd), title_(std::move(title)) { Write("qapp", ""); }

    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Show && !shown_) {
            auto* w = qobject_cast<QWidget*>(o);
            if (w && w->isWindow() && w->windowTitle() == title_) {
                shown_ = true;
                Write("show", "");
            }
        } else if (e->type() == QEvent::Expose) {
            auto* win = qobject_cast<QWindow*>(o);
            if (win && win->isExposed() && win->title() == title_) {
                const QSize s = win->size();
                Write("exposed", " " + std::to_string(s.width()) + "x" + std::to_string(s.height()));
                qApp->removeEventFilter(this);
            }
        }
        return false;
    }

private:
    void Write(const char* what, const std::string& rest) {
        char line[128];
        int n = std::snprintf(line, sizeof line, "%s %lld%s\n", what, Now(), rest.c_str());
        if (n > 0) (void)!::write(fd_, line, static_cast<size_t>(n));
    }

    int fd_;
    QString title_;
    bool shown_ = false;
};

}  // namespace

class StartupProbePlugin : public QGenericPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "startup_probe.json")
public:
    QObject* create(const QString&, const QString&) override {
        const char* fd = std::getenv("MOVANTA_PROBE_FD");
        const char* title = std::getenv("MOVANTA_PROBE_TITLE");
        if (!fd || !title || !qApp) return nullptr;
        auto* probe = new Probe(std::atoi(fd), QString::fromUtf8(title));
        probe->setParent(qApp);
        qApp->installEventFilter(probe);
        return probe;
    }
};

#include "StartupProbe.moc"
