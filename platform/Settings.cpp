#include "platform/Settings.h"

#include <QFileInfo>
#include <QSettings>

#include "platform/Cp1252.h"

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
}  // namespace

// Values are byte strings of the code page; they are stored as byte arrays so that
// every byte, control characters included (the cipher makes them), comes back unchanged.
std::string GetSetting(const std::string& appName, const std::string& section, const std::string& key,
                       const std::string& defaultValue) {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, FromCp1252(appName));
    QVariant v = s.value(Key(section, key));
    if (!v.isValid()) return defaultValue;
    if (v.typeId() == QMetaType::QByteArray) {
        QByteArray b = v.toByteArray();
        return std::string(b.constData(), static_cast<size_t>(b.size()));
    }
    return ToCp1252(v.toString());
}

bool HasSetting(const std::string& appName, const std::string& section, const std::string& key) {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, FromCp1252(appName));
    return s.contains(Key(section, key));
}

bool SaveSetting(const std::string& appName, const std::string& section, const std::string& key,
                 const std::string& value) {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, FromCp1252(appName));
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
    const QVariant before = s.value(Key(section, key));
    s.remove(Key(section, key));
    return Written(s, Key(section, key), before);
}

std::string SettingsFilePath(const std::string& appName) {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, FromCp1252(appName));
    return s.fileName().toStdString();
}

}  // namespace platform
