#pragma once
// The main window on the offscreen platform against the service stand-in on loopback: a
// temporary program folder holding the generated pictures, scripted message boxes, the
// sign-in window worked by the test, "end the program" caught.
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>

#include "account/Calibration.h"
#include "account/ClickLabel.h"
#include "account/frmLogin.h"
#include "common/Utils.h"
#include "device/DeviceState.h"
#include "runstate/MainState.h"
#include "mainwindow/frmMain.h"
#include "platform/Locale.h"
#include "tests/account/StandInFixture.h"

namespace movanta::test {

class MainWindowTest : public StandInTest {
protected:
    // Account 57 "demo" (two users), 58 "clinic" (patient-ID mode), 59 "sleepy" (plan group 4),
    // 60 "empty" (no users).
    static standin::Store MainSeed() {
        standin::Store s;
        auto account = [](int32_t id, const char* login, bool hipaa, int32_t group) {
            standin::Account a;
            a.AccountID = id;
            a.LoginID = login;
            a.Password = login;
            a.UseHipaa = hipaa;
            a.GroupID = group;
            return a;
        };
        s.Accounts = {account(57, "demo", false, 1), account(58, "clinic", false, 1), account(59, "sleepy", false, 4),
                      account(60, "empty", false, 1)};
        s.Accounts[1].UseHipaa = true;
        auto user = [](int32_t id, int32_t acc, const char* last, const char* first, const char* sex) {
            standin::User u = MakeUser(id, acc, last, first, "");
            u.Sex = sex;
            u.Race = "White / Caucasian";
            u.Height = 66;
            return u;
        };
        s.Users = {user(101, 57, "Lee", "Ann", "F"), user(102, 57, "Kim", "Bo", "M"),
                   user(201, 58, "HIPAA", "HIPAA", "F"), user(301, 59, "Sun", "Sue", "F")};
        s.Users[2].HipaaID = "P201";
        standin::Calibration cal;
        cal.UserID = 102;
        cal.DateOfCalibration = standin::Stamp{2025, 1, 2, 0, 0};
        cal.WalkSlope = 0.0042;
        cal.RunSlope = 0.009;
        cal.RunIntercept = -0.8;
        cal.JogSlope = 0;
        cal.JogIntercept = 0.0000001;
        s.Calibrations = {cal};
        s.Versions = {{"FirmwareReleaseDate", "2009-05-01T00:00:00"}, {"FirmwareVersion", "1.2.3"},
                      {"SoftwareReleaseDate", "2009-06-01T00:00:00"}, {"SoftwareVersion", "1.0.0"},
                      {"MustHaveSoftware", "1.0.0"},                  {"MustHaveFirmware", "1.0.0"},
                      {"WexaFirmwareVersion", "2.1.0"},                {"DorvelFirmwareVersion", "3.0.1"},
                      {"NibbetFirmwareVersion", "1.4.0"},              {"Website", "site.movanta.example"}};
        return s;
    }

    MainWindowTest() : StandInTest(MainSeed()) {}

    void SetUp() override {
        StandInTest::SetUp();
        platform::SetLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates));
        ResetMainState();
        gEncryptUsers.clear();
        gVersion.reset();
        gAbortFlag = 0;
        for (const char* key : {"Last User", "Units of Measurement", "Current Version", "Install Directory",
                                "AllDriversInstalled"})
            platform::DeleteSetting(platform::AppTitle(), "App Settings", key);
        // The generated pictures, as the build lays them out in the program folder.
        for (const auto& e : std::filesystem::directory_iterator(MOVANTA_TEST_PICTURES)) {
            const std::string ext = e.path().extension().string();
            if (ext == ".bmp" || ext == ".jpg")
                std::filesystem::copy_file(e.path(), program.fileStr(e.path().filename().string()));
        }
        SignInAs("demo");
    }
    void TearDown() override {
        window.reset();
        platform::ResetLocale();
        StandInTest::TearDown();
    }

    // The sign-in window gets this account typed in and OK pressed (empty: Cancel).
    void SignInAs(const std::string& account) {
        onModal = [account](QDialog& w) {
            auto& login = static_cast<frmLogin&>(w);
            if (account.empty()) {
                QTest::mouseClick(login.cmdCancel, Qt::LeftButton);
                return 0;
            }
            login.txtUserName->setText(QString::fromStdString(account));
            login.txtPassword->setText(QString::fromStdString(account));
            login.chkRememberMe->setChecked(false);
            QTest::mouseClick(login.cmdOK, Qt::LeftButton);
            return 1;
        };
    }

    // Creates the window and runs its start-up; true when the start-up ended the program.
    bool Start(frmMain::Controls controls = frmMain::Controls::WithWindow) {
        window = std::make_unique<frmMain>(nullptr, controls);
        try {
            window->Form_Load();
        } catch (const platform::ProgramEnded&) {
            return true;
        }
        window->show();
        // Focus moves (and the boxes' lost-focus rules) need the active window.
        QApplication::setActiveWindow(window.get());
        return false;
    }
    // Why a start-up ended the program: the messages it showed and the log, for the
    // failure of a test that needed the window.
    std::string StartEnd() {
        std::string text = "shown:";
        for (const std::string& prompt : dialogs.Prompts()) text += "\n  " + prompt;
        return text + "\nlog:\n" + Log();
    }
    // Runs the close sequence; true when it ended the program.
    bool Close() {
        try {
            window->cmdClose_Click();
        } catch (const platform::ProgramEnded&) {
            return true;
        }
        return false;
    }

    std::string ListText() { return window->cmbUserName->currentText().toStdString(); }
    std::vector<std::string> Entries() {
        std::vector<std::string> e;
        for (int i = 0; i < window->cmbUserName->count(); ++i) e.push_back(window->cmbUserName->itemText(i).toStdString());
        return e;
    }
    // Types into a box as a user does: focus, select all, the keys.
    static void Type(QLineEdit* box, const QString& text) {
        box->setFocus();
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        QTest::keyClicks(box, text);
    }
    // Chooses a list entry with the keyboard, as a user does.
    static void Choose(QComboBox* list, const QString& text) {
        const int index = list->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        list->setFocus();
        // As many presses as entries to move: a handler may put the selection back.
        const int steps = index - list->currentIndex();
        for (int i = 0; i < std::abs(steps); ++i) QTest::keyClick(list, steps > 0 ? Qt::Key_Down : Qt::Key_Up);
    }
    standin::User StoredUser(int32_t id) {
        standin::Store s = service.Snapshot();
        for (const auto& u : s.Users)
            if (u.UserID == id) return u;
        return {};
    }

    std::unique_ptr<frmMain> window;
};

}  // namespace movanta::test
