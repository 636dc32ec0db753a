/*
 * Wraps one Qt SQL connection over the QODBC driver, registered under a name of its own so that
 * several instances can be open at once. Open must run before any query; each query method then
 * looks the connection up by that name without reopening it. Every database failure goes through
 * Fail, which raises a VbError with kDbErrorNumber and replaces the password with "***" in the
 * text. The password is dropped from the kept connection text after the login.
 */
#include "upgrader/ReleaseDb.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <atomic>
#include <limits>

#include "common/Error.h"
#include "platform/CharacterSet.h"

namespace upgrader {

namespace {
// Shared by every instance, so that each connection name is unique within the process.
std::atomic<int> gConnectionCounter{0};

std::string Scrub(std::string text, const std::string& secret) {
    if (secret.empty()) return text;
    // Replaces each occurrence, so with secret "abc", "pw=abc;x=abc" becomes "pw=***;x=***".
    for (size_t p = text.find(secret); p != std::string::npos; p = text.find(secret, p)) text.replace(p, secret.size(), "***");
    return text;
}

int32_t ToId(const QVariant& v) {
    bool ok = false;
    qlonglong n = v.toLongLong(&ok);
    // A NULL id maps to 0, the same value ReleaseIdOf gives when there is no row.
    if (v.isNull()) return 0;
    if (!ok) RaiseError(vbErrTypeMismatch);
    // Ids outside int32 are refused rather than truncated; for example, 3000000000 raises
    // vbErrOverflow.
    if (n > std::numeric_limits<int32_t>::max() || n < std::numeric_limits<int32_t>::min()) RaiseError(vbErrOverflow);
    return static_cast<int32_t>(n);
}
}  // namespace

// The counter is incremented before use, so the first instance is named with suffix 1, the second
// with 2.
ReleaseDb::ReleaseDb() : connName_("movanta-upgrader-" + std::to_string(++gConnectionCounter)) {}

ReleaseDb::~ReleaseDb() {
    {
        // The inner scope releases this handle before removeDatabase, which Qt expects once no
        // handle to the connection is left in use.
        QSqlDatabase db = QSqlDatabase::database(QString::fromStdString(connName_), false);
        if (db.isValid()) db.close();
    }
    QSqlDatabase::removeDatabase(QString::fromStdString(connName_));
}

void ReleaseDb::Fail(const std::string& what, const std::string& driverText) const {
    std::string d = what;
    if (!driverText.empty()) d += ": " + driverText;
    RaiseError(kDbErrorNumber, "ReleaseDb", Scrub(d, password_));
}

void ReleaseDb::Open(const DbSettings& s, int timeoutSeconds) {
    password_ = s.password;
    // The handle is invalid when the QODBC plugin cannot be loaded.
    QSqlDatabase db = QSqlDatabase::addDatabase("QODBC", QString::fromStdString(connName_));
    if (!db.isValid()) Fail("The ODBC database driver is not available", "");
    std::string full = ConnectionString(s);
    db.setDatabaseName(QString::fromStdString(full));
    // Overwrites this local string's bytes, which held the password, once it has been handed over.
    std::fill(full.begin(), full.end(), '\0');
    // 0 would let the login wait for ever.
    db.setConnectOptions("SQL_ATTR_LOGIN_TIMEOUT=" + QString::number(timeoutSeconds > 0 ? timeoutSeconds : 10));
    bool ok = false;
    {
        // Text outside ASCII (a login, a password) reaches a driver that takes only
        // narrow texts in UTF-8 where the driver manager can; a SQLite file is named in
        // ASCII by the connection text itself.
        const platform::Utf8CharacterSet utf8;
        ok = db.open();
    }
    // The connection keeps no security information once the driver has it.
    db.setDatabaseName(QString::fromStdString(ConnectionStringWithoutPassword(s)));
    if (!ok) Fail("The release database could not be opened", db.lastError().text().toStdString());
}

std::string ReleaseDb::KeptConnectionText() const {
    // Passing false looks the connection up without trying to open it.
    return QSqlDatabase::database(QString::fromStdString(connName_), false).databaseName().toStdString();
}

std::optional<std::string> ReleaseDb::LatestRelease() {
    QSqlQuery q(QSqlDatabase::database(QString::fromStdString(connName_), false));
    q.setForwardOnly(true);
    if (!q.exec("SELECT ReleaseNum FROM Releases WHERE ReleaseID = (SELECT MAX(ReleaseID) FROM Releases)"))
        Fail("The newest release could not be read", q.lastError().text().toStdString());
    // An empty Releases table yields no row, so the result is nullopt.
    if (!q.next()) return std::nullopt;
    return q.value(0).toString().toStdString();
}

int32_t ReleaseDb::ReleaseIdOf(const std::string& releaseNum) {
    QSqlQuery q(QSqlDatabase::database(QString::fromStdString(connName_), false));
    q.setForwardOnly(true);
    if (!q.prepare("SELECT ReleaseID FROM Releases WHERE ReleaseNum = ?"))
        Fail("The installed release could not be read", q.lastError().text().toStdString());
    q.addBindValue(QString::fromStdString(releaseNum));
    if (!q.exec()) Fail("The installed release could not be read", q.lastError().text().toStdString());
    // A missing release gives 0, which callers cannot tell apart from a stored id of 0.
    if (!q.next()) return 0;
    return ToId(q.value(0));
}

std::vector<std::string> ReleaseDb::FilesAfter(int32_t releaseId) {
    QSqlQuery q(QSqlDatabase::database(QString::fromStdString(connName_), false));
    q.setForwardOnly(true);
    // DISTINCT lists a file changed in several later releases only once; the query sets no order.
    if (!q.prepare("SELECT DISTINCT Filename FROM ReleasesFiles WHERE ReleaseID > ?"))
        Fail("The changed files could not be read", q.lastError().text().toStdString());
    q.addBindValue(releaseId);
    if (!q.exec()) Fail("The changed files could not be read", q.lastError().text().toStdString());
    std::vector<std::string> names;
    while (q.next()) {
        QByteArray b = q.value(0).toString().toUtf8();
        names.emplace_back(b.constData(), static_cast<size_t>(b.size()));
    }
    return names;
}

int64_t ReleaseDb::LatestSize(const std::string& fileName) {
    QSqlQuery q(QSqlDatabase::database(QString::fromStdString(connName_), false));
    q.setForwardOnly(true);
    if (!q.prepare("SELECT Filesize FROM ReleasesFiles WHERE Filename = ? AND ReleaseID = "
                   "(SELECT MAX(ReleaseID) FROM ReleasesFiles WHERE Filename = ?)"))
        Fail("The size of " + fileName + " could not be read", q.lastError().text().toStdString());
    QString n = QString::fromUtf8(fileName.data(), static_cast<qsizetype>(fileName.size()));
    q.addBindValue(n);
    q.addBindValue(n);
    if (!q.exec()) Fail("The size of " + fileName + " could not be read", q.lastError().text().toStdString());
    if (!q.next()) return 0;
    bool ok = false;
    qlonglong size = q.value(0).toLongLong(&ok);
    // A NULL size counts as 0, like a missing row; a negative size raises vbErrOverflow.
    if (q.value(0).isNull()) return 0;
    if (!ok) RaiseError(vbErrTypeMismatch);
    if (size < 0) RaiseError(vbErrOverflow);
    return size;
}

}  // namespace upgrader
