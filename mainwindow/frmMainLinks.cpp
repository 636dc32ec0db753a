// The main window's links, the web report page, the hover colours, the blinking status
// line and the keyboard shortcut of the firmware update entry.
#include <QKeyEvent>
#include <QLabel>

#include "account/ClickLabel.h"
#include "account/FormLayout.h"
#include "account/HipaaStore.h"
#include "account/LoginState.h"
#include "account/frmLogin.h"
#include "common/Error.h"
#include "common/Log.h"
#include "mainwindow/MainLook.h"
#include "runstate/ReportPage.h"
#include "mainwindow/frmMain.h"
#include "platform/Config.h"
#include "platform/Dialogs.h"
#include "platform/Shell.h"

// Hands the address to the platform shell; if the shell cannot open it, only a message box is
// shown and nothing is thrown, so callers carry on either way.
void frmMain::OpenAddress(const std::string& address) {
    if (!platform::Shell().Open(address)) platform::MsgBox("Unable to start Web browser !", platform::vbOKOnly);
}

void frmMain::lblMovanta_Click() {
    // In sleep mode the configured sleep-site host replaces the host in use for this link.
    const std::string host = gSleepMode ? platform::Config::Get().SleepSiteHost() : modFunc::WebsiteHostInUse();
    OpenAddress("http://" + host + "/");
}

void frmMain::lblFAQ_Click() { OpenAddress("http://" + platform::Config::Get().SupportSiteHost() + "/knowledge/"); }

void frmMain::lblManual_Click() { OpenAddress("http://" + modFunc::WebsiteHostInUse() + "/MovantaUserManual.pdf"); }

void frmMain::cmdMoveHipaa_Click() {
    try {
        frmLogin::MoveHipaaFilename();
    } catch (const std::exception& e) {
        // A failed move is logged and shown with step 10, and the main window stays open.
        modFunc::HandleReport(ErrorReport(ToVbError(e), "cmdMoveHipaa_Click", "Form frmMain", 10),
                              modFunc::kLog | modFunc::kShow);
    }
}

void frmMain::btnViewData_Click() {
    try {
        // The sign-in goes in the page, never in an address handed to the browser: the
        // page posts it, with the patients' names in patient-ID mode.
        const std::string page = reportpage::WriteSignInPage();
        // The address handed to the browser is the written page's path, so no sign-in data travels
        // in it.
        OpenAddress(page);
    } catch (const std::exception& e) {
        modFunc::HandleReport(ErrorReport(ToVbError(e), "btnViewData_Click", "Form frmMain", 10),
                              modFunc::kLog | modFunc::kShow);
    }
}

// Only the five link labels get the hover colours and a true result; any other watched object gets
// false and its colours are left alone.
bool frmMain::HoverLink(QObject* watched) {
    if (watched != lblCalibrationValues && watched != lblFAQ && watched != lblManual && watched != lblUpdateFirmware &&
        watched != lblUploadDatFile)
        return false;
    accountui::SetColours(static_cast<QWidget*>(watched), mainui::kHover);
    return true;
}

// Each group goes back to its colour only once that colour is valid, so nothing changes before
// start-up stores them. The data-file, firmware and calibration links share one colour, and the
// manual and FAQ links share the other.
void frmMain::RestLinkColours() {
    if (m_UploadDatFileRest.isValid())
        for (QWidget* w : std::initializer_list<QWidget*>{lblUploadDatFile, lblUpdateFirmware, lblCalibrationValues})
            accountui::SetColours(w, m_UploadDatFileRest);
    if (m_ManualRest.isValid())
        for (QWidget* w : std::initializer_list<QWidget*>{lblManual, lblFAQ}) accountui::SetColours(w, m_ManualRest);
}

bool frmMain::HandleShortcutKey(QKeyEvent* event, bool down) {
    const int key = event->key();
    if (!down) {
        // Releasing either Ctrl or Alt clears both flags. Releasing F clears neither, so F can be
        // pressed again while both are still held.
        if (key == Qt::Key_Control || key == Qt::Key_Alt) m_bCtrlDown = m_bAltDown = false;
        return false;
    }
    if (key == Qt::Key_Control) m_bCtrlDown = true;
    if (key == Qt::Key_Alt) m_bAltDown = true;
    // Trace: Ctrl down, Alt down, then F down emits once and clears both flags. A second F needs
    // Ctrl and Alt pressed again.
    if (key == Qt::Key_F && m_bCtrlDown && m_bAltDown) {
        m_bCtrlDown = m_bAltDown = false;
        // The entry runs whether or not its link is shown.
        emit firmwareUpdateRequested();
        return true;
    }
    return false;
}

void frmMain::tmrFlashingText_Timer() {
    platform::ReentryGuard::Scope scope(m_tmrFlashingTextGuard);
    // A tick that arrives while an earlier one is still inside is skipped.
    if (!scope) return;
    // Each tick flips the light: hidden becomes shown, and shown becomes hidden.
    lblRedGreenLight->setVisible(lblRedGreenLight->isHidden());
}
