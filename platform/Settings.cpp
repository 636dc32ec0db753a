#include "platform/Settings.h"

#include <QFileInfo>
#include <QSettings>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Cp1252.h"
#include "platform/PathText.h"

namespace platform {
namespace {
QString Key(const std::string& section, const std::string& key) {
    return FromCp1252(section) + "/" + FromCp1252(key);
}

// QSettings::setValue never fails: only the file's status after sync() tells whether the
// change was written. A change that was not written is taken back, or Qt would keep it
// pending for the file (shared by every QSettings of the process), show it to later
// reads and write it with some later, unrelated change. That needs the value the file
// holds: when the file cannot even be read, it is not known, and the change stays
// pending in this process alone.
bool Written(QSettings& s, const QString& key, const QVariant& before) {
    s.sync();
    if (s.status() == QSettings::NoError) return true;
    const QFileInfo file(s.fileName());
    if (!file.exists() || (file.isFile() && file.isReadable())) {
        if (before.isValid())
            s.setValue(key, before);
        else
            s.remove(key);
        s.sync();
    }
    return false;
}
// The settings hold the last user, in patient-ID mode a patient's name: the file is the
// user's alone. Made 0600 before the first write (Qt's save keeps an existing file's mode)
// and made so again when it is open to others.
void EnsurePrivateFile(const QString& fileName) {
    const std::string path = fileName.toStdString();
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
            ::chmod(path.c_str(), st.st_mode & 0700);
        return;
    }
    if (errno != ENOENT) return;
    const std::string folder = QFileInfo(fileName).absolutePath().toStdString();
    ::mkdir(folder.c_str(), 0700);  // a folder already there stays as it is
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

// The stored value: its bytes when it was stored as bytes, else its text as `fromText`
// reads it.
std::string StoredValue(const std::string& appName, const std::string& section, const std::string& key,
                        const std::string& defaultValue, std::string (*fromText)(const QString&)) {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, FromCp1252(appName));
    QVariant v = s.value(Key(section, key));
    if (!v.isValid()) return defaultValue;
    if (v.typeId() == QMetaType::QByteArray) {
        QByteArray b = v.toByteArray();
        return std::string(b.constData(), static_cast<size_t>(b.size()));
    }
    return fromText(v.toString());
}

}  // namespace

// Values are byte strings of the code page; they are stored as byte arrays so that
// every byte, control characters included (the cipher makes them), comes back unchanged.
std::string GetSetting(const std::string& appName, const std::string& section, const std::string& key,
                       const std::string& defaultValue) {
    return StoredValue(appName, section, key, defaultValue, ToCp1252);
}

// A path is stored as SaveSetting stores any value (its bytes, when it has any outside
// printable ASCII), which every release reads back whole; only a path written as text by
// another program needs reading otherwise: as the file system's text, not the code page.
std::string GetPathSetting(const std::string& appName, const std::string& section, const std::string& key,
                           const std::string& defaultValue) {
    return StoredValue(appName, section, key, defaultValue, PathFromQt);
}

bool HasSetting(const std::string& appName, const std::string& section, const std::string& key) {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, FromCp1252(appName));
    return s.contains(Key(section, key));
}

bool SaveSetting(const std::string& appName, const std::string& section, const std::string& key,
                 const std::string& value) {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, FromCp1252(appName));
    EnsurePrivateFile(s.fileName());
    // Reads what another program (the upgrader) may have written since; writes only a
    // change of this process still pending from a write that failed.
    s.sync();
    const QVariant before = s.value(Key(section, key));
    bool plain = true;
    for (unsigned char c : value)
        if (c < 0x20 || c >= 0x7F) plain = false;
    const QVariant wanted = plain ? QVariant(QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size())))
                                  : QVariant(QByteArray(value.data(), static_cast<qsizetype>(value.size())));
    // A file that already holds the value, stored the same way, is not written again:
    // every write syncs the file to disk twice, which a busy disk makes slow.
    if (s.status() == QSettings::NoError && before.isValid() && before.metaType() == wanted.metaType() &&
        before == wanted)
        return true;
    s.setValue(Key(section, key), wanted);
    return Written(s, Key(section, key), before);
}

bool DeleteSetting(const std::string& appName, const std::string& section, const std::string& key) {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, FromCp1252(appName));
    EnsurePrivateFile(s.fileName());
    const QVariant before = s.value(Key(section, key));
    s.remove(Key(section, key));
    return Written(s, Key(section, key), before);
}

std::string SettingsFilePath(const std::string& appName) {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, FromCp1252(appName));
    return s.fileName().toStdString();
}

}  // namespace platform
