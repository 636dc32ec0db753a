#pragma once
// The notice that the account has moved. The client cannot be used for a migrated
// account: leaving the notice in any way ends the program.
#include <QDialog>
#include <string>

class QPushButton;
namespace accountui {
class ClickLabel;
}
class QLabel;

class frmMigrate : public QDialog {
    Q_OBJECT
public:
    explicit frmMigrate(QWidget* owner = nullptr);

    // The address the link opens (only http and https addresses are opened).
    std::string URL;
    // The service's message, shown as plain text.
    void SetMessage(const std::string& message);

    QLabel* lblMigrate = nullptr;
    accountui::ClickLabel* lblMigrateURL = nullptr;
    QPushButton* cmdExit = nullptr;

public slots:
    void lblMigrateURL_Click();
    [[noreturn]] void cmdExit_Click();
    // The close button.
    [[noreturn]] void Form_Unload();

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
};

// True for an absolute http or https address with a host.
bool IsWebAddress(const std::string& url);
