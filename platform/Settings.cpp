#include "platform/Settings.h"

#include <QSettings>

#include "platform/Cp1252.h"

namespace platform {
namespace {
QString Key(const std::string& section, const std::string& key) {
    return FromCp1252(section) + "/" + FromCp1252(key);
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

void SaveSetting(const std::string& appName, const std::string& section, const std::string& key,
                 const std::string& value) {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, FromCp1252(appName));
    bool plain = true;
    for (unsigned char c : value)
        if (c < 0x20 || c >= 0x7F) plain = false;
    if (plain)
        s.setValue(Key(section, key), QString::fromLatin1(value.data(), static_cast<qsizetype>(value.size())));
    else
        s.setValue(Key(section, key), QByteArray(value.data(), static_cast<qsizetype>(value.size())));
    s.sync();
}

void DeleteSetting(const std::string& appName, const std::string& section, const std::string& key) {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, FromCp1252(appName));
    s.remove(Key(section, key));
    s.sync();
}

std::string SettingsFilePath(const std::string& appName) {
    QSettings s(QSettings::IniFormat, QSettings::UserScope, FromCp1252(appName));
    return s.fileName().toStdString();
}

}  // namespace platform
