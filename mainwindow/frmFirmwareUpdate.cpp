/*
 * Builds the firmware-update confirmation dialog with a layout computed from its text. Each
 * wrapped label is measured at the inner width, the entry box sits beside the last label, the
 * buttons align right below, and the dialog's fixed size follows from where the last row ends.
 * Confirm loads the window once, centres it on its owner and runs it modally, then returns the
 * global flag. Finish sets that flag and resets the box and button, so the next showing starts
 * empty and disabled.
 */
#include "mainwindow/frmFirmwareUpdate.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "account/FormLayout.h"
#include "common/WindowStyle.h"
#include "runstate/MainState.h"

namespace {

// The fixed dialog width in pixels; with kMargin on each side the inner width is 470 - 32 = 438.
constexpr int kWidth = 470;
constexpr int kMargin = 16;

// The word-wrapped Verdana label takes its colour from a style sheet, with a transparent
// background so the dark window shows through.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, double points, const char* colour) {
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->setFont(accountui::DesignFont("Verdana", points));
    l->setWordWrap(true);
    l->setStyleSheet(QString("color: %1; background: transparent;").arg(colour));
    return l;
}

// Places a wrapped label at `top` across `width`, as tall as its text needs; the next top.
int Place(QLabel* l, int left, int top, int width) {
    // Measuring inside a 10000-high rectangle leaves the height unclipped; 2 pixels are added to
    // the measured height.
    const QRect r = QFontMetrics(l->font()).boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, l->text());
    l->setGeometry(left, top, width, r.height() + 2);
    return top + r.height() + 2;
}

}  // namespace

frmFirmwareUpdate::frmFirmwareUpdate(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("frmFirmwareUpdate");
    setModal(true);
    setWindowTitle(QString(41, ' ') + "Update Firmware");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(0x4E, 0x4E, 0x4E));
    setPalette(pal);
    setFont(accountui::DesignFont("Verdana", 8.25));

    Label1 = MakeLabel(this, "Label1",
                       "Updating the firmware will delete any data you have recorded since your last initialization "
                       "or download.",
                       9.75, "#FFFF00");
    Label2 = MakeLabel(this, "Label2",
                       "You can always upgrade later by clicking the button on the lower right corner of the main "
                       "application that's labeled \"Update Firmware\"",
                       12, "#FFFF00");
    Label3 = MakeLabel(this, "Label3",
                       "To confirm that you want to upgrade, please type the word \"UPGRADE\" in the text box to the "
                       "right without the quotes",
                       8.25, "#FFFFFF");
    txtUpdate = new QLineEdit(this);
    txtUpdate->setObjectName("txtUpdate");
    cmdUpdate = new QPushButton("Update Firmware", this);
    cmdUpdate->setObjectName("cmdUpdate");
    cmdUpdate->setEnabled(false);
    cmdUpdate->setDefault(true);
    cmdCancel = new QPushButton("Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    cmdCancel->setAutoDefault(false);

    const int inner = kWidth - 2 * kMargin;
    int top = Place(Label1, kMargin, kMargin, inner) + 10;
    top = Place(Label2, kMargin, top, inner) + 14;
    // The confirmation text on the left, its box to the right.
    const int boxWidth = 130;
    // Label3 is 438 - 130 - 12 = 296 wide. The box's right edge is at 470 - 16 = 454, so its left
    // edge is at 324.
    const int textBottom = Place(Label3, kMargin, top, inner - boxWidth - 12);
    txtUpdate->setGeometry(kWidth - kMargin - boxWidth, top, boxWidth, txtUpdate->sizeHint().height());
    // The next row starts 16 below whichever is lower, the label text or the box.
    top = std::max(textBottom, top + txtUpdate->height()) + 16;
    // The buttons are at least 130 and 90 wide. Cancel is placed against the right margin and
    // Update 10 pixels to its left.
    const QSize updateSize = cmdUpdate->sizeHint().expandedTo(QSize(130, 0));
    const QSize cancelSize = cmdCancel->sizeHint().expandedTo(QSize(90, 0));
    cmdCancel->setGeometry(kWidth - kMargin - cancelSize.width(), top, cancelSize.width(), cancelSize.height());
    cmdUpdate->setGeometry(cmdCancel->x() - 10 - updateSize.width(), top, updateSize.width(), updateSize.height());
    // The height runs from the button row through the taller button plus the bottom margin.
    setFixedSize(kWidth, top + std::max(updateSize.height(), cancelSize.height()) + kMargin);

    connect(txtUpdate, &QLineEdit::textChanged, this, [this] { txtUpdate_Change(); });
    connect(cmdUpdate, &QPushButton::clicked, this, &frmFirmwareUpdate::cmdUpdate_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmFirmwareUpdate::cmdCancel_Click);
}

void frmFirmwareUpdate::Form_Load() {
    // The close button is disabled and the confirmation flag cleared before the first showing.
    modCloseBtn::EnableCloseButton(this, false);
    gFirmwareUpdateConfirmed = false;
    loaded_ = true;
}

bool frmFirmwareUpdate::Confirm() {
    if (!loaded_) Form_Load();
    // The window is centred on its owner's frame only when it has one.
    if (parentWidget()) {
        const QRect owner = parentWidget()->frameGeometry();
        move(owner.center() - rect().center());
    }
    exec();
    return gFirmwareUpdateConfirmed;
}

// The match is exact and case-sensitive: "upgrade" or "UPGRADE " leaves the button off.
void frmFirmwareUpdate::txtUpdate_Change() { cmdUpdate->setEnabled(txtUpdate->text() == QLatin1String("UPGRADE")); }

// Clearing the box here, rather than on showing, means every later showing starts empty with the
// button off.
void frmFirmwareUpdate::Finish(bool confirmed) {
    gFirmwareUpdateConfirmed = confirmed;
    txtUpdate->clear();
    cmdUpdate->setEnabled(false);
    done(confirmed ? QDialog::Accepted : QDialog::Rejected);
}

void frmFirmwareUpdate::cmdUpdate_Click() { Finish(true); }

void frmFirmwareUpdate::cmdCancel_Click() { Finish(false); }

// Every close request is refused; together with the empty reject, only the two buttons end the
// dialog.
void frmFirmwareUpdate::closeEvent(QCloseEvent* e) { e->ignore(); }
