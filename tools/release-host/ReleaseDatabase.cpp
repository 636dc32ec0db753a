/*
 * Builds a throwaway SQLite release database and reaches it only through unixODBC, the same way
 * the upgrader does. RegisterDriver finds the driver libraries, writes a private odbcinst.ini into
 * a temporary folder that is kept for the whole program, and points the ODBC environment variables
 * at it. The constructor and DriverFolder both call RegisterDriver first. The constructor deletes
 * any old file and creates the two tables; AddRelease and AddFile then insert rows. Every
 * statement goes through Exec, which opens a fresh named QODBC connection, runs one prepared
 * statement and removes the connection again.
 */
#include "ReleaseDatabase.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QVariant>
#include <cstdlib>
#include <glob.h>
#include <stdexcept>

#include "upgrader/UpgraderUtil.h"

namespace movanta::releasehost {

namespace {
// The driver library of that name in the usual folders; empty when it is not installed.
std::string FindDriverLibrary(const std::string& file) {
    // Tries each pattern in order and returns the first match; the "*" entry covers the other
    // multiarch folders. Each loop variable is a std::string built from the literal, so the file
    // name can be appended to it.
    for (const std::string folder : {"/usr/lib/x86_64-linux-gnu/odbc/", "/usr/lib/*/odbc/", "/usr/lib/odbc/", "/usr/lib64/"}) {
        glob_t g;
        const std::string pattern = folder + file;
        // glob returns 0 only when it has a match. globfree runs on both paths, so g is released
        // whether or not a match was found.
        if (::glob(pattern.c_str(), 0, nullptr, &g) == 0 && g.gl_pathc > 0) {
            std::string p = g.gl_pathv[0];
            ::globfree(&g);
            return p;
        }
        ::globfree(&g);
    }
    return "";
}

QTemporaryDir& RegistrationFolder() {
    // Created on the first call and kept until exit, so the ini file stays in place for every
    // later connection.
    static QTemporaryDir dir(QDir::tempPath() + "/odbc-XXXXXX");
    return dir;
}
}  // namespace

void ReleaseDatabase::RegisterDriver() {
    // Set only after the environment points at a written file, so a call that threw will try again
    // next time.
    static bool done = false;
    if (done) return;
    const std::string sqlite = FindDriverLibrary("libsqlite3odbc.so");
    if (sqlite.empty()) throw std::runtime_error("the SQLite ODBC driver (libsqliteodbc) is not installed");
    // This section name must equal Driver() and the DRIVER={SQLite3} in Exec's connection string.
    std::string text = "[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=" + sqlite + "\n";
    // The upgrader's default driver for a real release database.
    const std::string tds = FindDriverLibrary("libtdsodbc.so");
    if (!tds.empty()) text += "[FreeTDS]\nDescription=FreeTDS ODBC Driver\nDriver=" + tds + "\n";
    QFile ini(RegistrationFolder().path() + "/odbcinst.ini");
    if (!ini.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write odbcinst.ini");
    ini.write(text.c_str());
    ini.close();
    // unixODBC reads odbcinst.ini from the folder named by ODBCSYSINI. Only this process and its
    // children see these variables, which is why main prints the folder for the client.
    setenv("ODBCSYSINI", RegistrationFolder().path().toLocal8Bit().constData(), 1);
    setenv("ODBCINSTINI", "odbcinst.ini", 1);
    done = true;
}

std::string ReleaseDatabase::DriverFolder() {
    RegisterDriver();
    return RegistrationFolder().path().toStdString();
}

ReleaseDatabase::ReleaseDatabase(const std::string& folder) : path_(folder + "/releases.db") {
    RegisterDriver();
    // Removing the file first lets CREATE TABLE succeed even when the folder held an earlier
    // database.
    QFile::remove(QString::fromStdString(path_));  // a fresh database each time
    Exec("CREATE TABLE Releases (ReleaseID INTEGER NOT NULL, ReleaseNum VARCHAR(50) NOT NULL)");
    Exec("CREATE TABLE ReleasesFiles (ReleaseID INTEGER NOT NULL, Filename VARCHAR(260) NOT NULL, Filesize BIGINT)");
}

void ReleaseDatabase::AddRelease(int64_t id, const std::string& releaseNum) {
    // Exec binds a before text, so id fills the first placeholder and releaseNum the second.
    Exec("INSERT INTO Releases (ReleaseID, ReleaseNum) VALUES (?, ?)", releaseNum, id, 0, 1);
}

void ReleaseDatabase::AddFile(int64_t releaseId, const std::string& fileName, int64_t size) {
    // The values are bound as releaseId, fileName, size, which matches the column order.
    Exec("INSERT INTO ReleasesFiles (ReleaseID, Filename, Filesize) VALUES (?, ?, ?)", fileName, releaseId, size, 2);
}

void ReleaseDatabase::Exec(const std::string& sql, const std::string& text, int64_t a, int64_t b, int binds) {
    const QString name = "release-fixture";
    // Its destructor runs after the inner scope has destroyed db and q, even when they throw, so
    // removeDatabase finds no live handle of the connection.
    struct Remove {
        QString name;
        ~Remove() { QSqlDatabase::removeDatabase(name); }
    } remove{name};
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QODBC", name);
        // The path reaches the driver as the file system names it, whatever the locale.
        db.setDatabaseName(
            QString::fromStdString("DRIVER={SQLite3};Database=" + upgrader::SqliteDatabaseValue(path_) + ";BigInt=1"));
        if (!db.open()) throw std::runtime_error("fixture database: " + db.lastError().text().toStdString());
        {
            QSqlQuery q(db);
            q.prepare(QString::fromStdString(sql));
            if (binds >= 1) q.addBindValue(static_cast<qlonglong>(a));
            if (binds >= 1) q.addBindValue(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
            if (binds >= 2) q.addBindValue(static_cast<qlonglong>(b));
            if (!q.exec()) throw std::runtime_error("fixture database: " + q.lastError().text().toStdString());
        }
        db.close();
    }
}

}  // namespace movanta::releasehost
