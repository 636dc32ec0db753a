/*
 * Builds and runs the frameless main window. The constructor makes the timers and the device work,
 * builds the controls now or leaves them for later, centres the window and registers it through
 * SetMainWindowPort. Deferred controls come from BuildControlsWhenSignInShown, which watches the
 * whole application for the sign-in window's first paint and then builds them at the next
 * event-loop turn. The MainWindowPort methods read fields as CP1252 text and switch controls.
 * Every child has the window as its event filter, which handles keys, focus, hovering and change
 * marking; animTimer1 polls the devices every 500 ms under a re-entry guard.
 */
#include "mainwindow/frmMain.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QRadioButton>
#include <QScreen>
#include <QWindow>
#include <functional>

#include "account/ClickLabel.h"
#include "account/frmLogin.h"
#include "account/FormLayout.h"
#include "clock/Clock.h"
#include "clock/PropertyBag.h"
#include "device/Initialize.h"
#include "mainwindow/MainDeviceWork.h"
#include "mainwindow/MainLook.h"
#include "mainwindow/PictureButton.h"
#include "mainwindow/SingleInstance.h"
#include "platform/Cp1252.h"
#include "platform/ProgramFolder.h"

using accountui::TwRect;
using mainui::MainFont;
using platform::FromCp1252;
using platform::ToCp1252;

namespace {

// The designed pictures of the buttons and lights, files of the program folder.
struct DesignedPicture {
    // control is an object name looked up with findChild; file is relative to the program folder.
    const char* control;
    const char* file;
};
// An entry whose control has no matching PictureButton is skipped.
constexpr DesignedPicture kDesigned[] = {
    {"cmdSavePatient", "btnSave.bmp"},       {"cmdDeletePatient", "btnDelete.bmp"},
    {"cmdMoveHipaa", "btnMoveHipaa.bmp"},    {"cmdAction", "btnInitializeData.bmp"},
    {"cmdSleepLog", "btnSleepLog.bmp"},      {"btnDownload", "btnUploadData.bmp"},
    {"btnViewData", "btnViewUploadedData.bmp"}, {"cmdMin", "btnMin.bmp"},
    {"cmdClose", "btnClose.bmp"},
};

}  // namespace

// Only Controls::WithWindow builds the controls here; otherwise they wait for
// BuildControlsWhenSignInShown or a direct BuildWindowControls.
frmMain::frmMain(QWidget* parent, Controls controls) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    setObjectName("frmMain");
    setWindowTitle("Pace Well Client");
    setFixedSize(accountui::Tw(10215), accountui::Tw(6780));
    setFont(MainFont());
    accountui::SetColours(this, mainui::kWhite, mainui::kDarkGrey);
    setMouseTracking(true);
    BuildTimers();
    m_device = new mainwindow::MainDeviceWork(*this);
    if (controls == Controls::WithWindow) BuildWindowControls();
    // The window is centred on the primary screen's available area; if there is no screen, it
    // stays where it was made.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    SetMainWindowPort(this);
}

namespace {

// Waits, in the whole application, for the first picture of the sign-in window; then has
// the main window's controls built at the next turn of the event loop, after that picture
// has gone to the screen.
class SignInShownWatch : public QObject {
public:
    // The filter is installed on the application, so it sees the events of every object.
    SignInShownWatch(QObject* parent, std::function<void()> build) : QObject(parent), build_(std::move(build)) {
        qApp->installEventFilter(this);
    }
    ~SignInShownWatch() override { qApp->removeEventFilter(this); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // posted_ and the filter's removal let only the first sign-in paint post the build.
        // Returning false lets that paint proceed. With the watch as context, the posted call is
        // dropped if the watch is gone first.
        if (event->type() == QEvent::Paint && qobject_cast<frmLogin*>(watched) && !posted_) {
            posted_ = true;
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, this, build_);
        }
        return false;
    }

private:
    std::function<void()> build_;
    bool posted_ = false;
};

}  // namespace

// Returns at once when the controls exist or a watch is already waiting, so repeated calls never
// stack watches.
void frmMain::BuildControlsWhenSignInShown() {
    if (m_controlsBuilt || m_controlsWatch) return;
    m_controlsWatch = new SignInShownWatch(this, [this] { BuildWindowControls(); });
}

void frmMain::BuildWindowControls() {
    // The watch may be the one running this call from its posted timer, so it is deleted later
    // rather than at once.
    if (m_controlsWatch) {
        m_controlsWatch->deleteLater();
        m_controlsWatch = nullptr;
    }
    // m_controlsBuilt makes the build happen once, however it is reached.
    if (m_controlsBuilt) return;
    m_controlsBuilt = true;
    BuildControls();
    LoadDesignedPictures();
    ConnectEvents();
}

// Every timer is created stopped: animTimer1 at 500 ms for polling and tmrFlashingText at 250 ms.
void frmMain::BuildTimers() {
    animTimer1 = new QTimer(this);
    animTimer1->setObjectName("animTimer1");
    animTimer1->setInterval(500);
    tmrFlashingText = new QTimer(this);
    tmrFlashingText->setObjectName("tmrFlashingText");
    tmrFlashingText->setInterval(250);
    // Pages written for the browser are swept once it has had them.
    m_reportPageSweep = new QTimer(this);
    m_reportPageSweep->setInterval(30000);
}

// The port is cleared only if it still names this window.
frmMain::~frmMain() {
    // The device work stops its machines and closes the port while the controls stand.
    delete m_device;
    m_device = nullptr;
    if (MainWindow() == this) SetMainWindowPort(nullptr);
}

void frmMain::BuildControls() {
    // Every child made through place gets the window as event filter, which is how eventFilter
    // sees their keys, focus and mouse moves.
    auto place = [this](QWidget* w, const char* name, int left, int top, int width, int height) {
        w->setObjectName(name);
        w->setGeometry(TwRect(left, top, width, height));
        w->installEventFilter(this);
        return w;
    };
    // Texts are read as CP1252. fitText resizes the label to its text, in the font it has at that
    // moment.
    auto label = [&](QLabel*& member, const char* name, const char* text, int left, int top, int width, int height,
                     bool fitText = false) {
        member = new QLabel(FromCp1252(text), this);
        member->setTextFormat(Qt::PlainText);
        accountui::SetColours(member, mainui::kWhite);
        place(member, name, left, top, width, height);
        if (fitText) member->adjustSize();
        return member;
    };
    // Mouse tracking lets moves without a pressed button reach the filter, for hovering.
    auto link = [&](accountui::ClickLabel*& member, const char* name, const char* text, int left, int top, int width,
                    int height, const QColor& colour, bool fitText) {
        member = new accountui::ClickLabel(FromCp1252(text), this);
        accountui::SetColours(member, colour);
        member->setMouseTracking(true);
        place(member, name, left, top, width, height);
        if (fitText) member->adjustSize();
        return member;
    };
    auto box = [&](QLineEdit*& member, const char* name, int left, int top, int width, int height) {
        member = new QLineEdit(this);
        accountui::SetColours(member, mainui::kWhite, mainui::kFieldGrey);
        member->setFrame(false);
        place(member, name, left, top, width, height);
    };
    auto list = [&](QComboBox*& member, const char* name, int left, int top, int width, int height) {
        member = new QComboBox(this);
        member->setEditable(false);
        member->setMaxVisibleItems(16);
        accountui::SetColours(member, mainui::kWhite, mainui::kFieldGrey);
        // The opened list is a window of its own, which the combo's palette does not reach.
        accountui::SetColours(member->view(), mainui::kWhite, mainui::kFieldGrey);
        // The popup window's palette is set from the view's, so the open list shows the same
        // colours.
        member->view()->window()->setPalette(member->view()->palette());
        place(member, name, left, top, width, height);
    };
    auto button = [&](mainui::PictureButton*& member, const char* name, const char* text, int left, int top,
                      int width, int height) {
        member = new mainui::PictureButton(this);
        member->setText(QString::fromLatin1(text));
        member->setAccessibleName(QString::fromLatin1(text));
        place(member, name, left, top, width, height);
    };
    auto option = [&](QRadioButton*& member, const char* name, const char* text, int left, int top, int width,
                      int height) {
        member = new QRadioButton(QString::fromLatin1(text), this);
        accountui::SetColours(member, mainui::kWhite, mainui::kDarkGrey);
        place(member, name, left, top, width, height);
    };

    // Top right: the links, the clock, minimise and close.
    link(lblManual, "lblManual", "User's Manual", 8040, 600, 1185, 195, mainui::kWhite, true);
    // Each helper returns the member so a call can go on to set alignment or font.
    label(Label1, "Label1", "-", 9240, 600, 315, 195)->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    link(lblFAQ, "lblFAQ", "Help", 9600, 600, 375, 195, mainui::kWhite, true);
    button(cmdMin, "cmdMin", "_", 9580, 220, 240, 255);
    button(cmdClose, "cmdClose", "X", 9810, 220, 255, 255);
    Clock1 = new Tickface::Clock(this);
    {
        // The control's saved properties, as designed.
        Tickface::PropertyBag bag;
        // The designed properties are written into one bag and read by the clock in a single
        // ReadProperties call.
        bag.WriteProperty("BackColor", static_cast<qlonglong>(0));
        bag.WriteProperty("Font", MainFont(12, true));
        bag.WriteProperty("ForeColor", static_cast<qlonglong>(16777215));
        bag.WriteProperty("TimeFormat", QStringLiteral("HH:MM AM/PM"));
        Clock1->ReadProperties(bag);
    }
    // Wide enough for the longest time ("12:00 PM") in the bold face this desktop draws.
    place(Clock1, "Clock1", 8640, 840, 1335, 255);

    // The user list and the user fields.
    label(Label36, "Label36", "SELECT A USER OR CHOOSE \"Add New...\"", 600, 1485, 3915, 240, true)
        ->setFont(MainFont(8.25, true));
    // Sized again because fitText sized it before the bold font was set.
    Label36->adjustSize();
    list(cmbUserName, "cmbUserName", 4680, 1410, 3480, 315);
    button(cmdSavePatient, "cmdSavePatient", "SAVE", 8230, 1425, 810, 285);
    button(cmdDeletePatient, "cmdDeletePatient", "DELETE", 9120, 1425, 810, 285);
    label(lblHipaa, "lblHipaa", "HIPAA ID:", 6240, 1815, 960, 195)->setFont(MainFont(8.25, true));
    label(lblHipaaID, "lblHipaaID", "HIPAA ID", 7320, 1800, 975, 225)->setFont(MainFont(9.75));
    accountui::SetColours(lblHipaaID, mainui::kYellow);
    button(cmdMoveHipaa, "cmdMoveHipaa", "MOVE HIPAA FILE", 8280, 1800, 1530, 315);

    label(lblFirstName, "lblFirstName", "FIRST NAME", 600, 2355, 1440, 225);
    box(txtFirstName, "txtFirstName", 1920, 2280, 2535, 315);
    label(lblLastName, "lblLastName", "LAST NAME", 600, 2835, 1455, 225);
    box(txtLastName, "txtLastName", 1920, 2760, 2535, 315);
    label(lblRace, "lblRace", "RACE", 600, 3315, 1440, 225);
    list(raceBox, "raceBox", 1920, 3240, 2535, 315);
    label(lblSex, "lblSex", "GENDER", 615, 3795, 1440, 225);
    option(optMale, "optMale", "MALE", 1920, 3720, 855, 315);
    option(optFemale, "optFemale", "FEMALE", 3000, 3720, 975, 315);
    // Word wrap lets the caption take two lines in its 495-high area.
    label(lblEmergencyContact, "lblEmergencyContact", "EMERGENCY CONTACT #", 615, 4150, 1215, 495)->setWordWrap(true);
    box(txtEmergencyContact, "txtEmergencyContact", 1920, 4200, 1455, 315);
    label(lblEmergencyFormat, "lblEmergencyFormat", "(555-555-5555)", 3500, 4250, 1335, 255);

    label(lblWeight, "lblWeight", "WEIGHT", 5280, 2370, 1215, 225);
    box(txtWeight, "txtWeight", 6840, 2280, 825, 315);
    label(lblWeightUnits, "lblWeightUnits", "lbs.", 7800, 2340, 300, 195, true);
    label(lblHeight, "lblHeight", "HEIGHT", 5280, 2835, 1455, 225);
    box(txtSubjectHeight, "txtSubjectHeight", 6840, 2760, 840, 315);
    label(lblHeightUnits, "lblHeightUnits", "in.", 7800, 2820, 210, 195, true);
    label(lblDateOfBirth, "lblDateOfBirth", "DATE OF BIRTH", 5295, 3315, 1440, 225);
    box(txtDateOfBirth, "txtDateOfBirth", 6840, 3240, 1335, 315);
    label(lblDOBFormat, "lblDOBFormat", "(MM/DD/YYYY)", 8280, 3315, 1320, 225);
    label(Label5, "Label5", "UNITS OF MEASUREMENT", 5295, 3670, 1335, 495)->setWordWrap(true);
    list(cmbUnitMeasurement, "cmbUnitMeasurement", 6840, 3720, 1815, 315);

    // The actions.
    button(cmdAction, "cmdAction", "INITIALIZE", 5280, 4200, 2295, 400);
    button(cmdSleepLog, "cmdSleepLog", "PRINTABLE SLEEP LOG", 7680, 4200, 2175, 400);
    button(btnDownload, "btnDownload", "UPLOAD DATA", 600, 4920, 2295, 400);
    button(btnViewData, "btnViewData", "VIEW UPLOADED DATA", 600, 5400, 2295, 400);

    // The device's state.
    label(lblSerialNumber, "lblSerialNumber", "Serial No.", 5400, 4770, 4440, 195, true);
    label(lblSoftwareVersion, "lblSoftwareVersion", "Software Version", 5400, 5047, 4455, 195, true);
    label(lblFirmwareVersion, "lblFirmwareVersion", "Firmware Version", 5400, 5324, 4500, 195, true);
    link(lblUpdateFirmware, "lblUpdateFirmware", "Update Firmware", 5400, 5601, 1455, 195, mainui::kLinkTeal, true);
    // The battery caption is centred and wrapped within its 465-high area.
    label(lblBatteryVoltage, "lblBatteryVoltage", "Battery Charge", 3480, 5010, 1440, 465)
        ->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblBatteryVoltage->setWordWrap(true);
    Shape2 = new QFrame(this);
    Shape2->setFrameShape(QFrame::Box);
    Shape2->setLineWidth(1);
    accountui::SetColours(Shape2, mainui::kWhite);
    Shape2->setStyleSheet("QFrame#Shape2 { border: 1px solid white; background: transparent; }");
    place(Shape2, "Shape2", 3690, 5460, 870, 380);
    // The bar runs 0 to 100, starts empty and sits inside the Shape2 outline.
    batteryBar = new QProgressBar(this);
    batteryBar->setRange(0, 100);
    batteryBar->setValue(0);
    batteryBar->setTextVisible(false);
    place(batteryBar, "batteryBar", 3720, 5500, 810, 285);
    // Shape1 is a small white block at 4560, the right edge of Shape2 (3690 + 870).
    Shape1 = new QFrame(this);
    Shape1->setStyleSheet("QFrame#Shape1 { background: white; border: none; }");
    place(Shape1, "Shape1", 4560, 5535, 60, 195);
    link(lblUploadDatFile, "lblUploadDatFile", "Upload DAT File", 1072, 5880, 1350, 195, mainui::kLinkTeal, true);
    link(lblCalibrationValues, "lblCalibrationValues", "Use standard calibration values", 5400, 5880, 2685, 195,
         mainui::kLinkTeal, true);

    // The status line.
    label(imgGreenLight, "imgGreenLight", "", 120, 6225, 690, 330);
    label(imgRedLight, "imgRedLight", "", 150, 6230, 690, 330);
    label(lblRedGreenLight, "lblRedGreenLight", "", 960, 6315, 4545, 240)->setFont(MainFont(8.25, true));
    label(lblCurrentStep, "lblCurrentStep", "Current Step: Idle", 5160, 6135, 4815, 240);
    prgCurrentStep = new QProgressBar(this);
    prgCurrentStep->setTextVisible(false);
    place(prgCurrentStep, "prgCurrentStep", 5160, 6360, 2500, 150);
    // The Movanta link starts empty and keeps its designed size.
    link(lblMovanta, "lblMovanta", "", 7920, 6360, 2175, 255, mainui::kWhite, false);

    // State at load.
    cmdSavePatient->setEnabled(false);
    cmdDeletePatient->setEnabled(false);
    lblHipaa->hide();
    cmdMoveHipaa->hide();
    // Initialize and Upload start disabled and are switched later through SetInitializeEnabled and
    // SetUploadEnabled.
    cmdAction->setEnabled(false);
    cmdSleepLog->hide();
    cmdSleepLog->setEnabled(false);
    btnDownload->setEnabled(false);
    lblUpdateFirmware->hide();
    lblCalibrationValues->hide();
    lblCurrentStep->hide();
    prgCurrentStep->hide();
}

void frmMain::LoadDesignedPictures() {
    // A missing file yields a null pixmap, so its light or button is left without a picture.
    const QString folder = QString::fromStdString(platform::AppPath()) + "/";
    for (const DesignedPicture& d : kDesigned)
        if (auto* b = findChild<mainui::PictureButton*>(d.control)) b->LoadPicture(folder + d.file);
    QPixmap green(folder + "imgGreenLight.bmp"), red(folder + "imgRedLight.bmp");
    imgGreenLight->setPixmap(green);
    imgRedLight->setPixmap(red);
}

// ---- MainWindowPort ------------------------------------------------------------------------

void frmMain::SetPollingEnabled(bool on) {
    // PollingEnabled reports whether animTimer1 is running, so it reads back what this set.
    if (on)
        animTimer1->start();
    else
        animTimer1->stop();
}
bool frmMain::PollingEnabled() const { return animTimer1->isActive(); }
void frmMain::SetUploadEnabled(bool on) { btnDownload->setEnabled(on); }
void frmMain::SetInitializeEnabled(bool on) { cmdAction->setEnabled(on); }
void frmMain::SetCalibrationLinkVisible(bool on) { lblCalibrationValues->setVisible(on); }
void frmMain::ShowDeviceStatus() { lblRedGreenLight->show(); }
// The runtime texts are all written through SetRuntimeText.
void frmMain::SetDeviceStatusText(const std::string& text) { mainwindow::SetRuntimeText(lblRedGreenLight, text); }
void frmMain::SetCurrentStep(const std::string& text) { mainwindow::SetRuntimeText(lblCurrentStep, text); }
void frmMain::SetFirmwareVersionText(const std::string& text) { mainwindow::SetRuntimeText(lblFirmwareVersion, text); }
// The getters hand the fields back as CP1252 strings.
std::string frmMain::UserNameText() const { return ToCp1252(cmbUserName->currentText()); }
std::string frmMain::FirstNameText() const { return ToCp1252(txtFirstName->text()); }
std::string frmMain::LastNameText() const { return ToCp1252(txtLastName->text()); }
std::string frmMain::DateOfBirthText() const { return ToCp1252(txtDateOfBirth->text()); }
bool frmMain::MaleSelected() const { return optMale->isChecked(); }
bool frmMain::FemaleSelected() const { return optFemale->isChecked(); }
std::string frmMain::WeightText() const { return ToCp1252(txtWeight->text()); }
std::string frmMain::HeightText() const { return ToCp1252(txtSubjectHeight->text()); }
int frmMain::UnitIndex() const { return cmbUnitMeasurement->currentIndex(); }
std::string frmMain::HipaaIDText() const { return ToCp1252(lblHipaaID->text()); }
std::string frmMain::SerialNumberText() const { return ToCp1252(lblSerialNumber->text()); }

// ---- Window events -------------------------------------------------------------------------

void frmMain::ConnectEvents() {
    connect(cmdClose, &QAbstractButton::clicked, this, &frmMain::cmdClose_Click);
    connect(cmdMin, &QAbstractButton::clicked, this, &frmMain::cmdMin_Click);
    connect(cmdSavePatient, &QAbstractButton::clicked, this, &frmMain::cmdSavePatient_Click);
    connect(cmdDeletePatient, &QAbstractButton::clicked, this, &frmMain::cmdDeletePatient_Click);
    connect(cmdAction, &QAbstractButton::clicked, this, &frmMain::cmdAction_Click);
    connect(btnViewData, &QAbstractButton::clicked, this, &frmMain::btnViewData_Click);
    connect(cmdMoveHipaa, &QAbstractButton::clicked, this, &frmMain::cmdMoveHipaa_Click);
    connect(cmdSleepLog, &QAbstractButton::clicked, this, &frmMain::cmdSleepLog_Click);
    connect(lblMovanta, &accountui::ClickLabel::clicked, this, &frmMain::lblMovanta_Click);
    connect(lblFAQ, &accountui::ClickLabel::clicked, this, &frmMain::lblFAQ_Click);
    connect(lblManual, &accountui::ClickLabel::clicked, this, &frmMain::lblManual_Click);
    // The link click only emits firmwareUpdateRequested, which in turn runs
    // lblUpdateFirmware_Click, so emitting the signal elsewhere reaches the same handler.
    connect(lblUpdateFirmware, &accountui::ClickLabel::clicked, this, &frmMain::firmwareUpdateRequested);
    connect(this, &frmMain::firmwareUpdateRequested, this, &frmMain::lblUpdateFirmware_Click);
    connect(lblCalibrationValues, &accountui::ClickLabel::clicked, this, &frmMain::lblCalibrationValues_Click);
    connect(cmbUserName, &QComboBox::currentIndexChanged, this, [this] { cmbUserName_Click(); });
    connect(cmbUnitMeasurement, &QComboBox::currentIndexChanged, this, &frmMain::cmbUnitMeasurement_Click);
    connect(raceBox, &QComboBox::currentIndexChanged, this, &frmMain::MarkChanged);
    for (QRadioButton* o : {optMale, optFemale})
        connect(o, &QRadioButton::toggled, this, [this](bool on) {
            if (on) MarkChanged();
        });
    // Text changes mark the date and emergency boxes; the other boxes are marked by key presses in
    // eventFilter.
    for (QLineEdit* b : {txtDateOfBirth, txtEmergencyContact})
        connect(b, &QLineEdit::textChanged, this, &frmMain::MarkChanged);
    connect(animTimer1, &QTimer::timeout, this, &frmMain::animTimer1_Timer);
    connect(tmrFlashingText, &QTimer::timeout, this, &frmMain::tmrFlashingText_Timer);
    ConnectUploadEvents();
}

bool frmMain::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            auto* key = static_cast<QKeyEvent*>(event);
            // The window sees keys before its controls.
            if (HandleShortcutKey(key, event->type() == QEvent::KeyPress)) return true;
            // Any key press in the six boxes that is not a shortcut marks the form changed,
            // whether or not the text changes.
            if (event->type() == QEvent::KeyPress &&
                (watched == txtFirstName || watched == txtLastName || watched == txtWeight ||
                 watched == txtSubjectHeight || watched == txtDateOfBirth || watched == txtEmergencyContact))
                MarkChanged();
            break;
        }
        case QEvent::FocusIn:
            // Gaining focus hands any line edit to FocusSelect.
            if (auto* box = qobject_cast<QLineEdit*>(watched)) FocusSelect(box);
            break;
        case QEvent::FocusOut:
            if (watched == txtDateOfBirth) txtDateOfBirth_LostFocus();
            if (watched == txtEmergencyContact) txtEmergencyContact_LostFocus();
            break;
        case QEvent::MouseButtonPress:
            // A mouse press in the date box marks the form changed, even without typing.
            if (watched == txtDateOfBirth) MarkChanged();
            break;
        case QEvent::MouseMove:
            // A link keeps its move to itself: the window's own move restores the colours.
            if (HoverLink(watched)) return true;
            break;
        default: break;
    }
    // Every event not consumed above goes on to its control.
    return QWidget::eventFilter(watched, event);
}

// Keys sent to the window itself go through the same shortcut handler as those of its controls.
void frmMain::keyPressEvent(QKeyEvent* event) {
    if (!HandleShortcutKey(event, true)) QWidget::keyPressEvent(event);
}

void frmMain::keyReleaseEvent(QKeyEvent* event) {
    if (!HandleShortcutKey(event, false)) QWidget::keyReleaseEvent(event);
}

// A left press on the window's own surface starts a system move; other buttons get the default
// handling.
void frmMain::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The system moves the frameless window with the mouse.
        if (windowHandle()) windowHandle()->startSystemMove();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void frmMain::mouseMoveEvent(QMouseEvent* event) {
    RestLinkColours();
    QWidget::mouseMoveEvent(event);
}

// The skin is drawn at the origin when one is loaded; otherwise the window is filled dark grey.
void frmMain::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_skin.isNull())
        p.fillRect(rect(), mainui::kDarkGrey);
    else
        p.drawPixmap(0, 0, m_skin);
}

// With m_bClosing set, the close is accepted without running the sequence again.
void frmMain::closeEvent(QCloseEvent* event) {
    // A close from the system runs the close sequence; a refused save keeps the window.
    if (m_bClosing || CloseSequence()) {
        event->accept();
        return;
    }
    event->ignore();
}

void frmMain::cmdMin_Click() { setWindowState(windowState() | Qt::WindowMinimized); }

// The close button runs the same sequence; its result is not needed here.
void frmMain::cmdClose_Click() { CloseSequence(); }

void frmMain::animTimer1_Timer() {
    // A timeout that arrives while PollDevices is still running returns without polling.
    platform::ReentryGuard::Scope scope(m_animTimer1Guard);
    if (!scope) return;
    PollDevices();
}
