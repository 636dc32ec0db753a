#pragma once
// The window in which, in patient-ID mode, the user names every patient of the account,
// each listed by the HIPAA id the service assigned. It pre-fills the names the
// patient-ID file holds, insists on both names for every entry, and on Continue rebuilds
// the patient table and saves the file. Cancelling it ends the program.
#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class frmAddHipaaNames : public QDialog {
    Q_OBJECT
public:
    // Loads the account's users and the names of the patient-ID file (the Load event).
    explicit frmAddHipaaNames(QWidget* owner = nullptr);

    // Entries whose first and last name are both non-empty.
    int CountNamedUsers() const;
    int EntryCount() const { return static_cast<int>(m_UserIDs.size()); }

    QListWidget* lstHipaaIDs = nullptr;
    QLineEdit* txtFirstName = nullptr;
    QLineEdit* txtLastName = nullptr;
    QLabel* lblDOB = nullptr;
    QLabel* lblGender = nullptr;
    QPushButton* cmdCancel = nullptr;
    QPushButton* cmdContinue = nullptr;

    // Window state, indexed like the list.
    std::vector<int32_t> m_UserIDs;
    std::vector<std::string> m_FirstNames;
    std::vector<std::string> m_LastNames;
    std::vector<std::string> m_HipaaIDs;
    std::vector<std::string> m_DOBs;
    std::vector<std::string> m_Sexes;
    int m_Shown = -1;

public slots:
    void lstHipaaIDs_Click();
    // Takes the shown entry's typed names; false (told, the entry still shown) when the
    // file's code page cannot hold them.
    bool KeepShownEntry();
    void cmdContinue_Click();
    void cmdCancel_Click();
    // The close button: the same question as Cancel; No keeps the window open.
    bool Form_Unload();

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void Form_Load();
    void ShowEntry(int index);
    bool ConfirmQuit();
};

namespace accountui {

// Makes this window the one the patient-ID load opens to rebuild the patient table.
void UsePatientNamesWindow();

}  // namespace accountui
