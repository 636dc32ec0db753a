// The upgrade among other local users: what another user of the machine can reach of the
// install folder (reading it, or writing to a folder left open to it) neither holds up an
// upgrade, its recovery or the client's clean-up, nor redirects what the upgrader, run as
// root, writes or removes. The other user is a real process of "nobody" where the tests
// run as root.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <iostream>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "OtherUser.h"
#include "UpgradeFixture.h"
#include "platform/PathText.h"
#include "platform/Settings.h"
#include "upgrader/Installation.h"

using ::testing::ElementsAre;
using ::testing::Not;
using ::testing::StartsWith;

namespace movanta::test {
namespace {

const std::string kLock = ".upgrade-lock";

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

class AmongOtherUsers : public UpgradeFixture {
protected:
    void SetUp() override {
        UpgradeFixture::SetUp();
        // Another user may look into the install folder, as into any program folder: the
        // folders above it, the test's own, let it pass.
        for (std::string p = dir.str(); p.size() > 1; p = p.substr(0, p.rfind('/'))) {
            struct stat st {};
            if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH)) continue;
            passed_.push_back({p, st.st_mode & 07777});
            ::chmod(p.c_str(), (st.st_mode & 07777) | S_IXOTH);
        }
        db->AddRelease(2, "1.1.0");
        Publish(2, "libmovanta.so", "library 1.1.0");
        Publish(2, "MovantaClient", client);
    }
    void TearDown() override {
        UpgradeFixture::TearDown();
        for (auto it = passed_.rbegin(); it != passed_.rend(); ++it) ::chmod(it->first.c_str(), it->second);
        passed_.clear();
    }
    // A journal as a run killed half-way through replacing MovantaClient leaves it.
    void CutOffUpgrade() {
        ASSERT_EQ(::rename((install + "/MovantaClient").c_str(),
                           (install + "/" + upgrader::Installation::OldName("MovantaClient")).c_str()),
                  0);
        WriteFile(install + "/MovantaClient", "\x7f" "ELF client 1.1.0, half", 0755);
        WriteFile(install + "/" + upgrader::Installation::kJournalName,
                  "Movanta Client upgrade journal 1\nRelease 1.1.0\nReplace MovantaClient\n", 0600);
    }
    // The next case of a table on a new installation, with nothing shown yet.
    void StartAfresh() {
        TearDown();
        dialogs.shown.clear();
        view = RecordingView();
        SetUp();
    }
    std::string Shown() const { return dialogs.shown.empty() ? "no message" : dialogs.shown.back().prompt; }
    // The installed release 1.0.0, untouched.
    void ExpectTheOldRelease() {
        EXPECT_EQ(TempDir::read(install + "/MovantaClient"), "\x7f" "ELF client 1.0.0");
        EXPECT_EQ(TempDir::read(install + "/libmovanta.so"), "library 1.0.0");
        EXPECT_EQ(Setting("Current Version"), "1.0.0");
    }
    void ExpectNoReleaseFileFetched() {
        for (const auto& r : host->Requests()) EXPECT_THAT(r.path, Not(StartsWith("/downloads/upgrades/")));
    }

    const std::string client = "\x7f" "ELF client 1.1.0";

private:
    std::vector<std::pair<std::string, mode_t>> passed_;  // folders opened for passing, and their modes
};

// Another user who can read the install folder takes every lock it can get of it and holds
// them. An upgrade, the recovery of a cut-off one and the client's clean-up at its start
// all go on as if nobody held anything; a lock file a killed run of this user left is
// taken over, and goes with the run.
TEST_F(AmongOtherUsers, LocksTakenByAnotherUserHoldUpNothing) {
    std::string why;
    if (!OtherUser::Possible(&why)) GTEST_SKIP() << why;
    const std::string folder = install;  // the same path from case to case
    std::vector<int> held;               // what the other user holds, until it ends
    OtherUser other([&] {
        std::string said;
        const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        said += dirFd >= 0 && ::flock(dirFd, LOCK_EX | LOCK_NB) == 0 ? "folder locked" : Errno("folder");
        held.push_back(dirFd);
        for (int how : {O_RDONLY, O_WRONLY}) {
            const int fd = ::open((folder + "/" + kLock).c_str(), how | O_NOFOLLOW);
            said += fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? "; lock file locked" : "; " + Errno("lock file");
            held.push_back(fd);
        }
        return said;
    });
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::function<void()> runAndCheck;
    };
    const std::vector<Case> cases = {
        {"an upgrade", [] {},
         [&] {
             ASSERT_FALSE(RunAsFound()) << Shown();
             EXPECT_EQ(view.stepText, "    Upgrade Complete");
             EXPECT_EQ(TempDir::read(install + "/MovantaClient"), client);
             EXPECT_EQ(Setting("Current Version"), "1.1.0");
         }},
        {"the recovery of a cut-off upgrade", [&] { CutOffUpgrade(); },
         [&] {
             up = std::make_unique<upgrader::Upgrader>(view, overrides);
             ASSERT_NO_THROW(up->FormLoad()) << Shown();
             EXPECT_TRUE(dialogs.shown.empty());
             EXPECT_FALSE(upgrader::PathExists(install + "/" + upgrader::Installation::kJournalName));
             ExpectTheOldRelease();
         }},
        {"the client's clean-up at its start",
         [&] { WriteFile(install + "/" + upgrader::Installation::NewName("MovantaClient"), "half new", 0600); },
         [&] {
             EXPECT_THAT(upgrader::Installation::RemoveLeftovers(install), ElementsAre());
             EXPECT_FALSE(upgrader::PathExists(install + "/" + upgrader::Installation::NewName("MovantaClient")));
         }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        if (i > 0) StartAfresh();
        cases[i].arrange();
        WriteFile(install + "/" + kLock, "", 0600);  // as a killed run of this user left it
        EXPECT_EQ(other.Ask(), "folder locked; lock file: Permission denied; lock file: Permission denied");
        cases[i].runAndCheck();
        EXPECT_FALSE(upgrader::PathExists(install + "/" + kLock)) << "the lock file goes with the run";
    }
}

// A lock file that another user owns, or could open and lock, or that is no file of its
// own, is refused, naming it, before anything is fetched or changed; so are the recovery
// and the client's clean-up.
TEST_F(AmongOtherUsers, ALockFileOpenToOthersIsRefused) {
    const std::string elsewhere = dir.str() + "/elsewhere";
    struct Case {
        const char* name;
        std::function<bool()> arrange;  // false when it cannot be arranged here
        std::string why;
    };
    const std::string path = install + "/" + kLock;
    const std::vector<Case> cases = {
        {"owned by another user",
         [&] {
             WriteFile(path, "", 0600);
             return OtherUser::Possible(nullptr) && ::chown(path.c_str(), OtherUser::kUid, OtherUser::kGid) == 0;
         },
         "the lock file .upgrade-lock belongs to another user"},
        {"readable by others", [&] { WriteFile(path, "", 0604); return true; },
         "other users may open the lock file .upgrade-lock"},
        {"writable by its group", [&] { WriteFile(path, "", 0620); return true; },
         "other users may open the lock file .upgrade-lock"},
        {"a link to a file of this user",
         [&] {
             WriteFile(elsewhere, "not a lock", 0600);
             return ::symlink(elsewhere.c_str(), path.c_str()) == 0;
         },
         "the lock file .upgrade-lock is a symbolic link"},
        {"a named pipe", [&] { return ::mkfifo(path.c_str(), 0600) == 0; },
         "the lock file .upgrade-lock is not a regular file"},
        {"a folder", [&] { return ::mkdir(path.c_str(), 0700) == 0; },
         "the lock file .upgrade-lock is not a regular file"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        if (i > 0) StartAfresh();
        if (!cases[i].arrange()) {
            std::cout << "[ SKIPPED  ] " << cases[i].name << ": cannot be arranged as uid " << ::geteuid() << "\n";
            continue;
        }
        EXPECT_TRUE(RunAsFound());
        EXPECT_EQ(Shown(), "Error 75 (Path/File access error: " + install + " (" + cases[i].why +
                               ")) in procedure cmdUpdate_Click of Form frmMain Line: 30");
        EXPECT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(host->Requests().size(), 0u);
        ExpectTheOldRelease();

        CutOffUpgrade();
        const auto out = upgrader::Installation::Recover(install, "1.0.0");
        EXPECT_EQ(out.kind, upgrader::Installation::RecoverOutcome::Refused);
        EXPECT_EQ(out.why, cases[i].why);
        EXPECT_TRUE(upgrader::PathExists(install + "/" + upgrader::Installation::kJournalName));
        EXPECT_EQ(TempDir::read(install + "/MovantaClient"), "\x7f" "ELF client 1.1.0, half");

        const std::string leftover = install + "/" + upgrader::Installation::NewName("libmovanta.so");
        ::unlink((install + "/" + upgrader::Installation::kJournalName).c_str());
        WriteFile(leftover, "half new", 0600);
        EXPECT_THAT(upgrader::Installation::RemoveLeftovers(install),
                    ElementsAre("What earlier upgrades left in " + install + " stays there: " + cases[i].why));
        EXPECT_TRUE(upgrader::PathExists(leftover));
        if (upgrader::PathExists(elsewhere)) {
            EXPECT_EQ(TempDir::read(elsewhere), "not a lock");
        }
    }
}

// The install folder or its "upgrades" folder open to other users is refused before
// anything is written or removed in it. Where another user could write to "upgrades", it
// swaps this run's staging folder for a link to another folder when the first release
// file is asked for, as an attacker would: the files there, named like release files,
// must stay as they are.
TEST_F(AmongOtherUsers, AFolderOtherUsersMayWriteToIsRefusedBeforeAnythingIsWritten) {
    std::string notPossible;
    const bool otherUser = OtherUser::Possible(&notPossible);
    const std::string victim = dir.str() + "/victim";
    const std::string upgrades = Upgrades();  // fixed before the other user's process starts
    std::unique_ptr<OtherUser> other;
    if (otherUser) {
        other = std::make_unique<OtherUser>([&upgrades, &victim]() -> std::string {
            DIR* d = ::opendir(upgrades.c_str());
            if (!d) return Errno("upgrades");
            std::string staging;
            while (const dirent* e = ::readdir(d))
                if (std::string(e->d_name).rfind(".upgrade-staging.", 0) == 0) staging = e->d_name;
            ::closedir(d);
            if (staging.empty()) return "no staging folder";
            const std::string path = upgrades + "/" + staging;
            if (::rename(path.c_str(), (path + ".moved").c_str()) != 0) return Errno("rename");
            if (::symlink(victim.c_str(), path.c_str()) != 0) return Errno("symlink");
            return "swapped";
        });
    }
    const auto chownOther = [otherUser](const std::string& p) {
        return otherUser && ::chown(p.c_str(), OtherUser::kUid, OtherUser::kGid) == 0;
    };
    const auto mode = [](const std::string& p, mode_t m) { return ::chmod(p.c_str(), m) == 0; };
    struct Case {
        const char* name;
        std::function<bool(const std::string& install, const std::string& upgrades)> arrange;
        bool upgradesFolder;  // the refused folder is "upgrades", else the install folder
        std::string why;
    };
    const std::vector<Case> cases = {
        {"install folder writable by others", [&](auto& i, auto&) { return mode(i, 0777); }, false,
         "other users may write to the install folder"},
        {"install folder writable by its group", [&](auto& i, auto&) { return mode(i, 0775); }, false,
         "other users may write to the install folder"},
        {"install folder of another user", [&](auto& i, auto&) { return chownOther(i); }, false,
         "the install folder belongs to another user"},
        {"upgrades writable by others", [&](auto&, auto& u) { return mode(u, 0777); }, true, "other users may write to it"},
        {"upgrades writable by others, sticky", [&](auto&, auto& u) { return mode(u, 01777); }, true,
         "other users may write to it"},
        {"upgrades writable by its group", [&](auto&, auto& u) { return mode(u, 0775); }, true,
         "other users may write to it"},
        {"upgrades of another user", [&](auto&, auto& u) { return chownOther(u); }, true, "it belongs to another user"},
        {"upgrades a link to another folder",
         [&](auto&, auto& u) { return ::rmdir(u.c_str()) == 0 && ::symlink(victim.c_str(), u.c_str()) == 0; }, true,
         "it is a symbolic link"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        if (i > 0) StartAfresh();
        QDir(QString::fromStdString(victim)).removeRecursively();
        QDir().mkpath(QString::fromStdString(victim));
        WriteFile(victim + "/MovantaClient", "another program", 0755);
        WriteFile(victim + "/libmovanta.so", "another library", 0644);
        QDir().mkpath(QString::fromStdString(upgrades));
        if (!c.arrange(install, upgrades)) {
            std::cout << "[ SKIPPED  ] " << c.name << ": cannot be arranged as uid " << ::geteuid() << "\n";
            continue;
        }
        // The other user swaps the staging folder when the first release file is asked
        // for, before a byte of it is written; the upgrader waits for its answer.
        std::mutex m;
        std::string said;
        host->BeforeServing([&](const std::string& path) {
            std::lock_guard<std::mutex> lock(m);
            if (other && said.empty() && path.rfind("/downloads/upgrades/", 0) == 0) said = other->Ask();
        });
        const bool ended = RunAsFound();
        host->BeforeServing({});
        std::lock_guard<std::mutex> lock(m);
        EXPECT_TRUE(ended) << "the upgrade went through" << (said.empty() ? "" : ", " + said);
        const std::string folder = c.upgradesFolder ? upgrades : install;
        EXPECT_EQ(Shown(), "Error 75 (Path/File access error: " + folder + " (" + c.why +
                               ")) in procedure cmdUpdate_Click of Form frmMain Line: " + (c.upgradesFolder ? "570" : "30"));
        EXPECT_EQ(said, "") << "no download began";
        EXPECT_EQ(TempDir::read(victim + "/MovantaClient"), "another program");
        EXPECT_EQ(TempDir::read(victim + "/libmovanta.so"), "another library");
        EXPECT_THAT(QDir(QString::fromStdString(victim)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                    ::testing::UnorderedElementsAre("MovantaClient", "libmovanta.so"));
        ExpectTheOldRelease();
        ExpectNoReleaseFileFetched();
        if (!c.upgradesFolder) {
            EXPECT_EQ(host->Requests().size(), 0u);
        }

        // The client's clean-up leaves what lies in a folder open to others, and says so.
        struct stat st {};
        const bool realUpgrades = ::lstat(upgrades.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        const std::string leftover =
            c.upgradesFolder ? upgrades + "/MovantaClient" : install + "/" + upgrader::Installation::NewName("MovantaClient");
        const bool left = realUpgrades || !c.upgradesFolder;
        if (left) WriteFile(leftover, "half new", 0600);
        EXPECT_THAT(upgrader::Installation::RemoveLeftovers(install),
                    ElementsAre("What earlier upgrades left in " + folder + " stays there: " + c.why));
        if (left) {
            EXPECT_TRUE(upgrader::PathExists(leftover));
        }
        EXPECT_EQ(TempDir::read(victim + "/MovantaClient"), "another program");

        // A cut-off upgrade is not undone in an install folder open to others.
        if (!c.upgradesFolder) {
            CutOffUpgrade();
            const auto out = upgrader::Installation::Recover(install, "1.0.0");
            EXPECT_EQ(out.kind, upgrader::Installation::RecoverOutcome::Refused);
            EXPECT_EQ(out.why, c.why);
            EXPECT_EQ(TempDir::read(install + "/MovantaClient"), "\x7f" "ELF client 1.1.0, half");
        }
        ::chmod(install.c_str(), 0755);
        ::chown(install.c_str(), ::geteuid(), ::getegid());
        ::unlink(upgrades.c_str());
    }
    if (!otherUser) std::cout << "[ SKIPPED  ] the other user's swap: " << notPossible << "\n";
}

// A refused folder whose name has letters outside ASCII is named in the message as the
// file system names it, not read as the code page's letters.
TEST_F(AmongOtherUsers, ARefusedFolderIsNamedAsTheFileSystemNamesIt) {
    struct Case {
        const char* name;
        std::function<bool(const std::string& upgrades)> arrange;
        std::string folder;  // below the install folder
        std::string why;
        const char* line;
    };
    const std::string victim = dir.str() + "/victim";
    const std::vector<Case> cases = {
        {"install folder writable by others", [&](auto&) { return ::chmod(install.c_str(), 0777) == 0; }, "",
         "other users may write to the install folder", "30"},
        {"upgrades a link to another folder",
         [&](auto& u) { return ::mkdir(victim.c_str(), 0755) == 0 && ::symlink(victim.c_str(), u.c_str()) == 0; },
         "/upgrades", "it is a symbolic link", "570"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        if (i > 0) StartAfresh();
        const std::string named = dir.str() + "/Programm\xC3\xA9 \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD";  // "Programmé Иван"
        ASSERT_EQ(::rename(install.c_str(), named.c_str()), 0);
        install = named;
        platform::SaveSetting("MovantaClient", "App Settings", "Install Directory", install);
        ASSERT_TRUE(c.arrange(Upgrades()));
        EXPECT_TRUE(RunAsFound());
        EXPECT_EQ(platform::MessageToQt(Shown()).toStdString(),
                  "Error 75 (Path/File access error: " + install + c.folder + " (" + c.why +
                      ")) in procedure cmdUpdate_Click of Form frmMain Line: " + c.line);
        ExpectTheOldRelease();
        ::chmod(install.c_str(), 0755);
        ::unlink(Upgrades().c_str());
        ::rmdir(victim.c_str());
    }
}

}  // namespace
}  // namespace movanta::test
