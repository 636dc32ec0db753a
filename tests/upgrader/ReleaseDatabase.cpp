/*
 * Builds the SQLite release database the upgrade tests read through ODBC. A unixODBC driver entry
 * is written once per process into a temporary odbcinst.ini, and each statement opens its own
 * named Qt connection to the file, runs, closes and removes that connection.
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

namespace movanta::test {

namespace {
std::string FindDriverLibrary() {
    // Patterns are tried in order; glob sorts its matches, so a wildcard pattern yields the first
    // matching name in sorted order.
    for (const char* pattern : {"/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so", "/usr/lib/*/odbc/libsqlite3odbc.so",
                                "/usr/lib/odbc/libsqlite3odbc.so", "/usr/lib64/libsqlite3odbc.so"}) {
        glob_t g;
        if (::glob(pattern, 0, nullptr, &g) == 0 && g.gl_pathc > 0) {
            std::string p = g.gl_pathv[0];
            ::globfree(&g);
            return p;
        }
        ::globfree(&g);
    }
    // Thrown when no pattern matches, so a test fails with the missing package named instead of a
    // later connection error.
    throw std::runtime_error("the SQLite ODBC driver (libsqliteodbc) is not installed");
}
}  // namespace

void ReleaseDatabase::RegisterDriver() {
    // done is set only at the end, so a throw leaves registration to be tried again; the static
    // folder lives until the process ends, keeping the ini file in place for every later
    // connection.
    static bool done = false;
    if (done) return;
    static QTemporaryDir dir(QDir::tempPath() + "/odbc-XXXXXX");
    QFile ini(dir.path() + "/odbcinst.ini");
    if (!ini.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write odbcinst.ini");
    ini.write(("[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=" + FindDriverLibrary() + "\n").c_str());
    ini.close();
    // unixODBC looks for the driver list in the folder ODBCSYSINI names, here the temporary one,
    // under the file name ODBCINSTINI gives.
    setenv("ODBCSYSINI", dir.path().toLocal8Bit().constData(), 1);
    setenv("ODBCINSTINI", "odbcinst.ini", 1);
    done = true;
}

ReleaseDatabase::ReleaseDatabase(const std::string& folder) : path_(folder + "/releases.db") {
    RegisterDriver();
    QFile::remove(QString::fromStdString(path_));  // a fresh database each time
    Exec("CREATE TABLE Releases (ReleaseID INTEGER NOT NULL, ReleaseNum VARCHAR(50) NOT NULL)");
    Exec("CREATE TABLE ReleasesFiles (ReleaseID INTEGER NOT NULL, Filename VARCHAR(260) NOT NULL, Filesize BIGINT)");
}

void ReleaseDatabase::AddRelease(int64_t id, const std::string& releaseNum) {
    // With binds 1 the id goes first and the text second, matching the column order (ReleaseID,
    // ReleaseNum); the 0 is never bound.
    Exec("INSERT INTO Releases (ReleaseID, ReleaseNum) VALUES (?, ?)", releaseNum, id, 0, 1);
}

void ReleaseDatabase::AddFile(int64_t releaseId, const std::string& fileName, int64_t size) {
    // E.g. AddFile(1, "MovantaClient", 17) binds 1, "MovantaClient", 17 in that order, as the
    // columns are listed.
    Exec("INSERT INTO ReleasesFiles (ReleaseID, Filename, Filesize) VALUES (?, ?, ?)", fileName, releaseId, size, 2);
}

// binds 0 runs the statement with no values, as the table creation does.
void ReleaseDatabase::Exec(const std::string& sql, const std::string& text, int64_t a, int64_t b, int binds) {
    const QString name = "release-fixture";
    // Declared before the connection's block, its destructor runs after every QSqlDatabase and
    // QSqlQuery using the name is gone, as removeDatabase needs, and also when a throw leaves
    // early.
    struct Remove {
        QString name;
        ~Remove() { QSqlDatabase::removeDatabase(name); }
    } remove{name};
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QODBC", name);
        db.setDatabaseName(QString::fromStdString("DRIVER={SQLite3};Database=" + path_ + ";BigInt=1"));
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

}  // namespace movanta::test
