#include "platform/Config.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>

#include "platform/Dialogs.h"
#include "platform/ProgramFolder.h"

namespace platform {

struct Config::Impl {
    std::string path;
    std::map<std::string, std::string> values;
    std::string problem;
};

namespace {
std::unique_ptr<Config> gConfig;
std::map<std::string, std::string> gOverrides;
}  // namespace

Config::~Config() = default;

Config::Config() : impl_(std::make_unique<Impl>()) {
    const char* env = std::getenv("MOVANTA_CONFIG");
    const bool named = env && *env;
    impl_->path = named ? std::string(env) : AppPath() + "/MovantaClient.conf";
    const QString path = QString::fromStdString(impl_->path);
    // Only the file beside the program may be absent (every key has a default); a file
    // that was named, or one that is there but cannot be read, must never quietly give
    // the production defaults.
    const QFileInfo info(path);
    if (!info.exists()) {
        if (named) impl_->problem = "it does not exist";
    } else {
        QFile probe(path);
        if (info.isDir()) impl_->problem = "it is a folder";
        else if (!probe.open(QIODevice::ReadOnly)) impl_->problem = probe.errorString().toStdString();
    }
    QSettings file(path, QSettings::IniFormat);
    if (impl_->problem.empty() && file.status() != QSettings::NoError) impl_->problem = "it is not a configuration file";
    if (!impl_->problem.empty()) {
        impl_->problem = "The configuration file \"" + impl_->path + "\"" + (named ? " named by MOVANTA_CONFIG" : "") +
                         " cannot be read: " + impl_->problem + ".";
        return;
    }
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

std::string Config::Problem() const { return impl_->problem; }

bool CheckConfigAtStart() {
    const std::string problem = Config::Get().Problem();
    if (problem.empty()) return true;
    std::fprintf(stderr, "%s\n", problem.c_str());
    MsgBox(problem + "\r\nThe program ends.", vbCritical, "Error");
    return false;
}

}  // namespace platform
