#pragma once
// The typed confirmation of a firmware update: an update erases what the monitor recorded
// since its last initialization or download, so nothing happens until the user types the
// word "UPGRADE". Its outcome is gFirmwareUpdateConfirmed. The window is hidden, not
// destroyed, between showings: it loads once per run, and every later showing starts
// with an empty box and a disabled "Update Firmware".
#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

class frmFirmwareUpdate : public QDialog {
    Q_OBJECT
public:
    explicit frmFirmwareUpdate(QWidget* owner);

    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr;
    QLineEdit* txtUpdate = nullptr;
    QPushButton *cmdUpdate = nullptr, *cmdCancel = nullptr;

    // Shows the window modally over its owner (loading it the first time); returns
    // gFirmwareUpdateConfirmed.
    bool Confirm();

public slots:
    void cmdUpdate_Click();
    void cmdCancel_Click();

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override {}  // Esc closes nothing: only the two buttons do

private:
    void Form_Load();
    void txtUpdate_Change();
    void Finish(bool confirmed);

    bool loaded_ = false;
};
