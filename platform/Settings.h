#pragma once
// The per-user settings store: values kept as text under an application title and a
// section ("App Settings", "COM Settings"). One INI file per title in the user's
// config folder, shared by the client and the upgrader.
#include <string>

namespace platform {

std::string GetSetting(const std::string& appName, const std::string& section, const std::string& key,
                       const std::string& defaultValue = "");
// A setting that holds a path ("HIPAA Filename", "Install Directory"): the file system's
// bytes, as SaveSetting stored them or as another program wrote them as text.
std::string GetPathSetting(const std::string& appName, const std::string& section, const std::string& key,
                           const std::string& defaultValue = "");
bool HasSetting(const std::string& appName, const std::string& section, const std::string& key);
// True when the value reached the settings file. A file that cannot be written (read-only,
// a folder in its place, a full disk) leaves the stored value as it was and gives false.
bool SaveSetting(const std::string& appName, const std::string& section, const std::string& key,
                 const std::string& value);
// True when the removal reached the settings file.
bool DeleteSetting(const std::string& appName, const std::string& section, const std::string& key);
// Path of the INI file that holds the title's settings.
std::string SettingsFilePath(const std::string& appName);

}  // namespace platform
