/*
 * Builds the upgrader's single window and keeps its layout in step with what the flow shows. The
 * constructor creates every control, hides all but the upgrade button and the warning label,
 * records each control's design place in places_ and lays them out. The UpgraderView setters
 * change one control and, except for the progress value and the beep, call Relayout so the window
 * grows or shrinks around what is shown. Button clicks and the close box are forwarded to the flow
 * given to Bind; until then they do nothing or simply close.
 */
#include "upgrader/UpgraderWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <algorithm>

namespace upgrader {

namespace {
// The explicit length means the string needs no terminator, and its bytes are read as UTF-8.
QString Text(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// The parent takes ownership of the label. Only the text colour is set to white, over the window's
// dark grey background.
QLabel* WhiteLabel(QWidget* parent, const char* name, const char* text) {
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Qt::white);
    label->setPalette(p);
    return label;
}

// Room kept between two controls and at the window's right and bottom edges.
constexpr int kGap = 4;
constexpr int kEdge = 8;

// Returns the pixel width of the longest space-separated word. This is the narrowest box a
// wrapping label can have without splitting a word. Empty text gives 0.
int WidestWord(const QLabel* label) {
    const QFontMetrics fm(label->font());
    int widest = 0;
    for (const QString& word : label->text().split(' ', Qt::SkipEmptyParts)) widest = std::max(widest, fm.horizontalAdvance(word));
    return widest;
}
}  // namespace

UpgraderWindow::UpgraderWindow(QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("frmMain");
    setWindowTitle(QString::fromLatin1(kTitle));
    // Px(4770) is 318 and Px(1215) is 81. Relayout replaces this size once the controls are
    // placed.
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

    lblCloseMovanta = WhiteLabel(this, "lblCloseMovanta", "** Make sure the Movanta Client is closed **");

    lblStep = WhiteLabel(this, "lblStep", "Current Step:");
    lblStep->setWordWrap(true);
    QFont stepFont = f;
    stepFont.setPointSizeF(11.25);
    lblStep->setFont(stepFont);
    lblStep->hide();

    lblDownloaded = WhiteLabel(this, "lblDownloaded", "Downloaded x of y bytes");
    lblDownloaded->setWordWrap(true);
    lblDownloaded->hide();

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName("ProgressBar1");
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();

    cmdClose = new QPushButton("Close", this);
    cmdClose->setObjectName("cmdClose");
    cmdClose->hide();

    // Design places, in the order that settles which of two controls goes first when
    // they would meet.
    places_ = {{lblStep, Px(360), Px(120), Px(4275), Px(600)},
               {cmdUpdate, Px(218), Px(240), Px(4335), Px(375)},
               {lblDownloaded, Px(338), Px(480), Px(4035), Px(240)},
               {cmdClose, Px(1358), Px(720), Px(2055), Px(375)},
               {lblCloseMovanta, Px(308), Px(840), Px(4155), Px(240)},
               {ProgressBar1, Px(338), Px(840), Px(3975), Px(255)}};
    Relayout();

    // flow_ stays null until Bind, so a click before then is ignored.
    connect(cmdUpdate, &QPushButton::clicked, this, [this] {
        if (flow_) flow_->CmdUpdateClick();
    });
    connect(cmdClose, &QPushButton::clicked, this, [this] {
        if (flow_) flow_->CmdCloseClick();
    });

    // The window is centred in the primary screen's usable area. Without a screen it stays where
    // Qt puts it.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect r = screen->availableGeometry();
        move(r.center() - QPoint(width() / 2, height() / 2));
    }
}

void UpgraderWindow::Relayout() {
    // The width: the design width, or more when a button's text, the warning on one
    // line or a word of a wrapping label needs it.
    int width = Px(4770);
    // For example, with cmdUpdate's design width Px(4335)=289 and left Px(218)=15, a size hint of
    // 350 gives max(318, 350+2·15) = 380. The button's left offset becomes its margin on both
    // sides.
    for (const Place& p : places_) {
        if (auto* button = qobject_cast<QPushButton*>(p.widget)) {
            width = std::max(width, std::max(p.width, button->sizeHint().width()) + 2 * p.left);
        } else if (auto* label = qobject_cast<QLabel*>(p.widget)) {
            const int needed = label->wordWrap() ? WidestWord(label) : QFontMetrics(label->font()).horizontalAdvance(label->text());
            width = std::max(width, p.left + needed + kEdge);
        }
    }

    // From the top down, each shown control at its design height or below the one
    // before it, with the height its text needs.
    int bottom = 0;
    for (const Place& p : places_) {
        QWidget* w = p.widget;
        int left = p.left, boxWidth = p.width, height = p.height;
        if (auto* button = qobject_cast<QPushButton*>(w)) {
            boxWidth = std::max(p.width, button->sizeHint().width());
            // Integer division, so an odd leftover pixel goes to the right side.
            left = (width - boxWidth) / 2;  // the buttons stand in the middle
            height = std::max(p.height, button->sizeHint().height());
        } else if (auto* label = qobject_cast<QLabel*>(w)) {
            if (label->wordWrap()) {
                boxWidth = width - p.left - kEdge;
                height = label->heightForWidth(boxWidth);
            } else {
                // Sized to its text.
                boxWidth = QFontMetrics(label->font()).horizontalAdvance(label->text()) + 1;
                height = label->sizeHint().height();
            }
        } else {
            // Only the progress bar reaches this branch. It widens by exactly as much as the
            // window has grown past its design width.
            boxWidth = p.width + (width - Px(4770));
        }
        // When bottom is still 0, nothing shown has been placed yet, so the control takes its
        // design top. Otherwise it also keeps kGap below the lowest shown control.
        const int top = std::max(p.top, bottom > 0 ? bottom + kGap : 0);
        w->setGeometry(left, top, boxWidth, height);
        // isVisibleTo checks visibility relative to the window, so this works in the constructor
        // before the window is shown. Hidden controls are still positioned but never push later
        // ones down.
        if (w->isVisibleTo(this)) bottom = std::max(bottom, top + height);
    }
    // The height never drops below the design 81 pixels.
    setFixedSize(width, std::max(Px(1215), bottom + kEdge));
}

void UpgraderWindow::Show(QWidget* widget, bool visible) {
    widget->setVisible(visible);
    Relayout();
}

void UpgraderWindow::SetUpdateVisible(bool v) { Show(cmdUpdate, v); }
void UpgraderWindow::SetCloseMovantaVisible(bool v) { Show(lblCloseMovanta, v); }
void UpgraderWindow::SetStepVisible(bool v) { Show(lblStep, v); }
void UpgraderWindow::SetStepText(const std::string& t) {
    lblStep->setText(Text(t));
    Relayout();
}
void UpgraderWindow::SetStepFont(double points, int topTwips) {
    QFont f = lblStep->font();
    f.setPointSizeF(points);
    lblStep->setFont(f);
    // front() is lblStep only because it is listed first in places_. Reordering that list would
    // move a different control.
    places_.front().top = Px(topTwips);
    Relayout();
}
void UpgraderWindow::SetDownloadedVisible(bool v) { Show(lblDownloaded, v); }
void UpgraderWindow::SetDownloadedText(const std::string& t) {
    lblDownloaded->setText(Text(t));
    Relayout();
}
void UpgraderWindow::SetProgressVisible(bool v) { Show(ProgressBar1, v); }
// Changing the value does not change any size, so no relayout is needed.
void UpgraderWindow::SetProgressValue(int percent) { ProgressBar1->setValue(percent); }
void UpgraderWindow::SetCloseVisible(bool v) { Show(cmdClose, v); }
void UpgraderWindow::SetCloseText(const std::string& t) {
    cmdClose->setText(Text(t));
    Relayout();
}
void UpgraderWindow::Beep() { QApplication::beep(); }

void UpgraderWindow::closeEvent(QCloseEvent* event) {
    // While the flow is working, the close request is turned into a cancel and the window stays
    // open.
    if (flow_ && flow_->Working()) {
        // Nothing is replaced until every file has arrived: stopping the download ends
        // the program with the installation as it was.
        flow_->RequestCancel();
        event->ignore();
        return;
    }
    event->accept();
    // Quits the event loop outright rather than relying only on WA_QuitOnClose.
    QCoreApplication::quit();
}

}  // namespace upgrader
