#pragma once
// A temporary folder for one test, removed with everything in it afterwards.
#include <QString>
#include <QTemporaryDir>
#include <string>

namespace movanta::test {

class TempDir {
public:
    TempDir();
    QString path() const { return dir_.path(); }
    std::string str() const { return dir_.path().toStdString(); }
    // Path of a file inside the folder.
    QString file(const QString& name) const { return dir_.path() + "/" + name; }
    std::string fileStr(const std::string& name) const { return str() + "/" + name; }
    // Writes a file whole (bytes as given) and returns its path.
    std::string write(const std::string& name, const std::string& bytes) const;
    static std::string read(const std::string& path);

private:
    QTemporaryDir dir_;
};

}  // namespace movanta::test
