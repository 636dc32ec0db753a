/*
 * Shows the migration notice that the sign-in receives: the service's message as plain text, a
 * link to its address and an Exit button. SetMessage and URL are set by the caller before the
 * window is shown. The link opens URL only when IsWebAddress accepts it. Exit and the close button
 * both end the program, and Escape is ignored, so the user can leave only by ending the program.
 */
#include "account/frmMigrate.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include "account/ClickLabel.h"
#include "account/FormLayout.h"
#include "common/Log.h"
#include "platform/Cp1252.h"
#include "platform/Dialogs.h"
#include "platform/EndProgram.h"
#include "platform/Shell.h"

using accountui::TwRect;

bool IsWebAddress(const std::string& url) {
    QUrl u(platform::FromCp1252(url).trimmed(), QUrl::StrictMode);
    if (!u.isValid() || u.isRelative()) return false;
    const QString scheme = u.scheme().toLower();
    return (scheme == "http" || scheme == "https") && !u.host().isEmpty();
}

frmMigrate::frmMigrate(QWidget* owner) : QDialog(owner) {
    setObjectName("frmMigrate");
    setWindowTitle("Account Migrated");
    setFixedSize(accountui::Tw(6000), accountui::Tw(2520));
    const QFont font = accountui::DesignFont("MS Sans Serif", 9.75);

    lblMigrate = new QLabel(this);
    lblMigrate->setObjectName("lblMigrate");
    lblMigrate->setTextFormat(Qt::PlainText);  // the service's text, never markup
    lblMigrate->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    lblMigrate->setWordWrap(true);
    lblMigrate->setFont(font);
    lblMigrate->setGeometry(TwRect(120, 120, 5775, 1455));

    lblMigrateURL = new accountui::ClickLabel("Click here to read more", this);
    lblMigrateURL->setObjectName("lblMigrateURL");
    lblMigrateURL->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    QFont link = font;
    link.setUnderline(true);
    lblMigrateURL->setFont(link);
    accountui::SetColours(lblMigrateURL, QColor(0, 0, 255));
    lblMigrateURL->setGeometry(TwRect(120, 1680, 5775, 255));
    connect(lblMigrateURL, &accountui::ClickLabel::clicked, this, &frmMigrate::lblMigrateURL_Click);

    cmdExit = new QPushButton("E&xit", this);
    cmdExit->setObjectName("cmdExit");
    cmdExit->setGeometry(TwRect(2400, 2040, 1095, 375));
    connect(cmdExit, &QPushButton::clicked, this, &frmMigrate::cmdExit_Click);
}

void frmMigrate::SetMessage(const std::string& message) { lblMigrate->setText(platform::FromCp1252(message)); }

void frmMigrate::lblMigrateURL_Click() {
    bool opened = false;
    if (IsWebAddress(URL)) {
        // Parsed the same way IsWebAddress checked it, then sent fully encoded, so the browser
        // gets exactly the address that passed.
        const QUrl u(platform::FromCp1252(URL).trimmed(), QUrl::StrictMode);
        opened = platform::Shell().Open(u.toString(QUrl::FullyEncoded).toStdString());
    } else {
        // Only web pages: an address of another kind could start a program or open a file.
        modFunc::WriteLog("Migration notice: the address given is not a web address and was not opened");
    }
    if (!opened) platform::MsgBox("Unable to start Web browser!", platform::vbOKOnly);
}

void frmMigrate::cmdExit_Click() { platform::EndProgram(0); }

void frmMigrate::Form_Unload() { platform::EndProgram(0); }

void frmMigrate::closeEvent(QCloseEvent* e) {
    // The close is refused, and the program is ended instead.
    e->ignore();
    Form_Unload();
}

// Only Exit and the close button leave the notice: Escape does nothing.
void frmMigrate::reject() {}
