#include "upgrader/UpgraderWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

namespace upgrader {

namespace {
QString Text(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

QLabel* WhiteLabel(QWidget* parent, const char* name, const char* text, int l, int t, int w, int h) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(name);
    label->setGeometry(UpgraderWindow::Px(l), UpgraderWindow::Px(t), UpgraderWindow::Px(w), UpgraderWindow::Px(h));
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(p);
    return label;
}
}  // namespace

UpgraderWindow::UpgraderWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("frmMain");
    setWindowTitle(QString::fromLatin1(kTitle));
    setFixedSize(Px(4770), Px(1215));
    setAttribute(Qt::WA_QuitOnClose, true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(78, 78, 78));
    setPalette(pal);
    setAutoFillBackground(true);
    QFont f("Tahoma");
    f.setPointSizeF(9.75);
    setFont(f);

    cmdUpdate = new QPushButton("Click Here to upgrade your Movanta Client", this);
    cmdUpdate->setObjectName("cmdUpdate");
    cmdUpdate->setGeometry(Px(218), Px(240), Px(4335), Px(375));

    lblCloseMovanta = WhiteLabel(this, "lblCloseMovanta", "** Make sure the Movanta Client is closed **", 308, 840, 4155, 240);
    lblCloseMovanta->adjustSize();  // sized to its text

    lblStep = WhiteLabel(this, "lblStep", "Current Step:", 360, 120, 4275, 600);
    QFont stepFont = f;
    stepFont.setPointSizeF(11.25);
    lblStep->setFont(stepFont);
    lblStep->hide();

    lblDownloaded = WhiteLabel(this, "lblDownloaded", "Downloaded x of y bytes", 338, 480, 4035, 240);
    lblDownloaded->hide();

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setGeometry(Px(338), Px(840), Px(3975), Px(255));
    ProgressBar1->hide();

    cmdClose = new QPushButton("Close", this);
    cmdClose->setObjectName("cmdClose");
    cmdClose->setGeometry(Px(1358), Px(720), Px(2055), Px(375));
    cmdClose->hide();

    connect(cmdUpdate, &QPushButton::clicked, this, [this] {
        if (flow_) flow_->CmdUpdateClick();
    });
    connect(cmdClose, &QPushButton::clicked, this, [this] {
        if (flow_) flow_->CmdCloseClick();
    });

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = screen->availableGeometry();
        move(r.center() - QPoint(width() / 2, height() / 2));
    }
}

void UpgraderWindow::SetUpdateVisible(bool v) { cmdUpdate->setVisible(v); }
void UpgraderWindow::SetCloseMovantaVisible(bool v) { lblCloseMovanta->setVisible(v); }
void UpgraderWindow::SetStepVisible(bool v) { lblStep->setVisible(v); }
void UpgraderWindow::SetStepText(const std::string& t) { lblStep->setText(Text(t)); }
void UpgraderWindow::SetStepFont(double points, int topTwips) {
    QFont f = lblStep->font();
    f.setPointSizeF(points);
    lblStep->setFont(f);
    lblStep->move(lblStep->x(), Px(topTwips));
}
void UpgraderWindow::SetDownloadedVisible(bool v) { lblDownloaded->setVisible(v); }
void UpgraderWindow::SetDownloadedText(const std::string& t) { lblDownloaded->setText(Text(t)); }
void UpgraderWindow::SetProgressVisible(bool v) { ProgressBar1->setVisible(v); }
void UpgraderWindow::SetProgressValue(int percent) { ProgressBar1->setValue(percent); }
void UpgraderWindow::SetCloseVisible(bool v) { cmdClose->setVisible(v); }
void UpgraderWindow::SetCloseText(const std::string& t) { cmdClose->setText(Text(t)); }
void UpgraderWindow::Beep() { QApplication::beep(); }

void UpgraderWindow::closeEvent(QCloseEvent* event) {
    if (flow_ && flow_->Working()) {
        // Nothing is replaced until every file has arrived: stopping the download ends
        // the program with the installation as it was.
        flow_->RequestCancel();
        event->ignore();
        return;
    }
    event->accept();
    QCoreApplication::quit();
}

}  // namespace upgrader
