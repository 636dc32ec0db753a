#include "platform/Config.h"

#include <QSettings>
#include <cstdlib>
#include <map>
#include <memory>

#include "platform/ProgramFolder.h"

namespace platform {

struct Config::Impl {
    std::string path;
    std::map<std::string, std::string> values;
};

namespace {
std::unique_ptr<Config> gConfig;
std::map<std::string, std::string> gOverrides;
}  // namespace

Config::~Config() = default;

Config::Config() : impl_(std::make_unique<Impl>()) {
    const char* env = std::getenv("MOVANTA_CONFIG");
    impl_->path = (env && *env) ? std::string(env) : AppPath() + "/MovantaClient.conf";
    QSettings file(QString::fromStdString(impl_->path), QSettings::IniFormat);
    for (const QString& k : file.allKeys()) {
        QString name = k.startsWith("General/") ? k.mid(8) : k;
        QVariant v = file.value(k);
        // An unquoted value with commas reads as a list: join it back.
        QString text = v.typeId() == QMetaType::QStringList ? v.toStringList().join(",") : v.toString();
        impl_->values[name.toStdString()] = text.toStdString();
    }
}

const Config& Config::Get() {
    if (!gConfig) gConfig.reset(new Config());
    return *gConfig;
}

void Config::Reload() {
    gOverrides.clear();
    gConfig.reset(new Config());
}

void Config::SetForTesting(const std::string& key, const std::string& value) { gOverrides[key] = value; }

std::string Config::Value(const std::string& key, const std::string& defaultValue) const {
    if (auto o = gOverrides.find(key); o != gOverrides.end()) return o->second;
    auto it = impl_->values.find(key);
    return (it == impl_->values.end() || it->second.empty()) ? defaultValue : it->second;
}

long Config::IntValue(const std::string& key, long defaultValue) const {
    std::string v = Value(key);
    if (v.empty()) return defaultValue;
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    return (end && *end == '\0') ? n : defaultValue;
}

bool Config::BoolValue(const std::string& key, bool defaultValue) const {
    std::string v = Value(key);
    if (v == "1" || v == "true" || v == "yes") return true;
    if (v == "0" || v == "false" || v == "no") return false;
    return defaultValue;
}

std::string Config::FilePath() const { return impl_->path; }

}  // namespace platform
