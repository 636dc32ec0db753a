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
// What the refusals of a folder say to do.
const std::string kTakeWrites = ": take the write permission of the group and of others from it";
const std::string kGiveIt = ": give it to root or to the user who upgrades";
const std::string kUpgradesALink = "it is a symbolic link: remove the link, and the upgrade makes a folder in its place";

std::string Errno(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The name of the staging folder an upgrade made in upgrades, as another user who may
// read the folder finds it; empty with what went wrong in said.
std::string StagingFolderIn(const std::string& upgrades, std::string* said) {
    DIR* d = ::opendir(upgrades.c_str());
    if (!d) {
        *said = Errno("upgrades");
        return "";
    }
    std::string staging;
    while (const dirent* e = ::readdir(d))
        if (std::string(e->d_name).rfind(".upgrade-staging.", 0) == 0) staging = e->d_name;
    ::closedir(d);
    if (staging.empty()) *said = "no staging folder";
    return staging;
}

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
    // Moves the installation to the folder at, as "Install Directory" names it.
    void MoveInstallation(const std::string& to) {
        ASSERT_EQ(::rename(install.c_str(), to.c_str()), 0) << Errno("rename");
        install = to;
        platform::SaveSetting("MovantaClient", "App Settings", "Install Directory", install);
    }
    static std::string RefusedAt30(const std::string& folder, const std::string& why) {
        return "Error 75 (Path/File access error: " + platform::QuotePath(folder) + " (" + why +
               ")) in procedure cmdUpdate_Click of Form frmMain Line: 30";
    }
    // A root folder beside the installation, holding files named like release files.
    void MakeVictim(const std::string& victim) {
        QDir(QString::fromStdString(victim)).removeRecursively();
        QDir().mkpath(QString::fromStdString(victim));
        WriteFile(victim + "/MovantaClient", "another program", 0755);
        WriteFile(victim + "/libmovanta.so", "another library", 0644);
    }
    void ExpectTheVictimUntouched(const std::string& victim) {
        EXPECT_EQ(TempDir::read(victim + "/MovantaClient"), "another program");
        EXPECT_EQ(TempDir::read(victim + "/libmovanta.so"), "another library");
        EXPECT_THAT(Entries(victim), ::testing::UnorderedElementsAre("MovantaClient", "libmovanta.so"));
    }
    static QStringList Entries(const std::string& folder) {
        return QDir(QString::fromStdString(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    // The recovery of a cut-off upgrade and the client's clean-up refuse the installation
    // too, for the same reason, and change nothing.
    void ExpectRecoveryAndCleanUpRefused(const std::string& why) {
        CutOffUpgrade();
        const auto out = upgrader::Installation::Recover(install, "1.0.0");
        EXPECT_EQ(out.kind, upgrader::Installation::RecoverOutcome::Refused);
        EXPECT_EQ(out.why, why);
        EXPECT_EQ(TempDir::read(install + "/MovantaClient"), "\x7f" "ELF client 1.1.0, half");
        ASSERT_EQ(::unlink((install + "/" + upgrader::Installation::kJournalName).c_str()), 0);
        EXPECT_THAT(upgrader::Installation::RemoveLeftovers(install),
                    ElementsAre("What earlier upgrades left in " + platform::QuotePath(install) + " stays there: " + why));
        EXPECT_TRUE(upgrader::PathExists(install + "/" + upgrader::Installation::OldName("MovantaClient")));
    }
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
            std::string said;
            const std::string staging = StagingFolderIn(upgrades, &said);
            if (staging.empty()) return said;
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
    // Each refusal says what to do about it.
    const std::string openToWrites = "other users may write to the install folder" + kTakeWrites;
    const std::string upgradesOpen = "other users may write to it" + kTakeWrites;
    struct Case {
        const char* name;
        std::function<bool(const std::string& install, const std::string& upgrades)> arrange;
        bool upgradesFolder;  // the refused folder is "upgrades", else the install folder
        std::string why;
    };
    const std::vector<Case> cases = {
        {"install folder writable by others", [&](auto& i, auto&) { return mode(i, 0777); }, false, openToWrites},
        {"install folder writable by its group", [&](auto& i, auto&) { return mode(i, 0775); }, false, openToWrites},
        {"install folder of another user", [&](auto& i, auto&) { return chownOther(i); }, false,
         "the install folder belongs to another user" + kGiveIt},
        {"upgrades writable by others", [&](auto&, auto& u) { return mode(u, 0777); }, true, upgradesOpen},
        {"upgrades writable by others, sticky", [&](auto&, auto& u) { return mode(u, 01777); }, true, upgradesOpen},
        {"upgrades writable by its group", [&](auto&, auto& u) { return mode(u, 0775); }, true, upgradesOpen},
        {"upgrades of another user", [&](auto&, auto& u) { return chownOther(u); }, true, "it belongs to another user" + kGiveIt},
        {"upgrades a link to another folder",
         [&](auto&, auto& u) { return ::rmdir(u.c_str()) == 0 && ::symlink(victim.c_str(), u.c_str()) == 0; }, true,
         kUpgradesALink},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        if (i > 0) StartAfresh();
        MakeVictim(victim);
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
        ExpectTheVictimUntouched(victim);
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

// The install folder lies in a folder of another user, who swaps it while the release
// files download: the installation moved aside, a link to a folder of its own in its
// place, whose staging folder leads into a root folder elsewhere. The way to the folder is
// refused before anything is fetched, so the other user never gets the chance; the
// recovery and the client's clean-up refuse it too.
TEST_F(AmongOtherUsers, AnInstallFolderAnotherUserCanSwapIsRefusedBeforeTheDownloads) {
    std::string why;
    if (!OtherUser::Possible(&why)) GTEST_SKIP() << why;
    const std::string theirs = dir.str() + "/theirs";
    const std::string victim = dir.str() + "/victim";
    ASSERT_EQ(::mkdir(theirs.c_str(), 0755), 0);
    ASSERT_EQ(::chown(theirs.c_str(), OtherUser::kUid, OtherUser::kGid), 0);
    MoveInstallation(theirs + "/install");
    MakeVictim(victim);
    const std::string folder = install;
    OtherUser other([&folder, &theirs, &victim]() -> std::string {
        std::string said;
        const std::string staging = StagingFolderIn(folder + "/upgrades", &said);
        if (staging.empty()) return said;
        const std::string mine = theirs + "/mine";
        if (::rename(folder.c_str(), (folder + ".away").c_str()) != 0) return Errno("rename");
        if (::mkdir(mine.c_str(), 0755) != 0 || ::mkdir((mine + "/upgrades").c_str(), 0755) != 0) return Errno("mkdir");
        if (::symlink(victim.c_str(), (mine + "/upgrades/" + staging).c_str()) != 0) return Errno("symlink");
        if (::symlink(mine.c_str(), folder.c_str()) != 0) return Errno("symlink");
        return "swapped";
    });
    std::mutex m;
    std::string said;
    host->BeforeServing([&](const std::string& path) {
        std::lock_guard<std::mutex> lock(m);
        if (said.empty() && path.rfind("/downloads/upgrades/", 0) == 0) said = other.Ask();
    });
    const bool ended = RunAsFound();
    host->BeforeServing({});
    std::lock_guard<std::mutex> lock(m);
    EXPECT_TRUE(ended) << "the upgrade went through" << (said.empty() ? "" : ", " + said);
    const std::string refused = theirs + ", a folder on the way to the install folder, belongs to another user: give "
                                         "that folder to root or to the user who upgrades, or move the installation out of it";
    EXPECT_EQ(Shown(), RefusedAt30(install, refused));
    EXPECT_EQ(said, "") << "no download began";
    EXPECT_EQ(host->Requests().size(), 0u);
    ExpectTheVictimUntouched(victim);
    EXPECT_THAT(Entries(theirs), ElementsAre("install"));
    ExpectTheOldRelease();
    ExpectRecoveryAndCleanUpRefused(refused);
}

// "Install Directory" names a link that another user can re-point: in a folder of that
// user, or of its own in a folder open to all with the sticky bit. Pointed at a root folder
// elsewhere before the upgrade starts, it must not have the release installed there.
TEST_F(AmongOtherUsers, AnInstallFolderReachedByALinkAnotherUserCanRePointIsRefused) {
    std::string why;
    if (!OtherUser::Possible(&why)) GTEST_SKIP() << why;
    const std::string victim = dir.str() + "/victim";
    struct Case {
        const char* name;
        mode_t mode;  // of the folder holding the link, root's unless the other user's
        bool theirs;
        std::string why;  // given the link's path
    };
    const std::string link = dir.str() + "/links/Movanta";
    const std::vector<Case> cases = {
        {"in a folder of another user", 0755, true,
         dir.str() + "/links, a folder on the way to the install folder, belongs to another user: give that folder to root "
                     "or to the user who upgrades, or move the installation out of it"},
        {"of another user, in a sticky folder open to all", 01777, false,
         "the link " + link + " on the way to the install folder belongs to another user, in a folder other users may "
                              "write to: put a link of root's or of the user who upgrades in its place"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        if (i > 0) StartAfresh();
        const std::string links = dir.str() + "/links";
        QDir(QString::fromStdString(links)).removeRecursively();
        ASSERT_EQ(::mkdir(links.c_str(), 0755), 0);
        ASSERT_EQ(::chmod(links.c_str(), c.mode), 0);
        if (c.theirs) {
            ASSERT_EQ(::chown(links.c_str(), OtherUser::kUid, OtherUser::kGid), 0);
        }
        MakeVictim(victim);
        const std::string real = install;
        // The other user's link leads to the installation, then elsewhere, then back.
        OtherUser other([&link, targets = std::vector<std::string>{real, victim, real}, asked = size_t(0)]() mutable {
            const std::string& target = targets[asked++ % targets.size()];
            ::unlink(link.c_str());
            return ::symlink(target.c_str(), link.c_str()) == 0 ? "linked to " + target : Errno("symlink");
        });
        ASSERT_EQ(other.Ask(), "linked to " + real);
        platform::SaveSetting("MovantaClient", "App Settings", "Install Directory", link);
        ASSERT_EQ(other.Ask(), "linked to " + victim);
        EXPECT_TRUE(RunAsFound());
        EXPECT_EQ(Shown(), RefusedAt30(link, c.why));
        EXPECT_EQ(host->Requests().size(), 0u);
        ExpectTheVictimUntouched(victim);
        ExpectTheOldRelease();
        ASSERT_EQ(other.Ask(), "linked to " + real);
        install = link;
        ExpectRecoveryAndCleanUpRefused(c.why);
        install = real;
    }
}

// A folder on the way to the install folder that its group or others may write to, along
// the path as named or along the one a link leads to, is refused before any host is asked,
// as a user's own folder made with a umask of 002 is; as are the recovery and the clean-up.
// A folder open to all with the sticky bit, as /tmp above every test, passes.
TEST_F(AmongOtherUsers, AFolderOnTheWayThatOthersMayWriteToIsRefused) {
    struct Case {
        const char* name;
        // Makes the way to the installation, and returns the path "Install Directory" names.
        std::function<std::string()> arrange;
        std::string open;  // the folder refused
    };
    const std::string base = dir.str() + "/base";
    const std::vector<Case> cases = {
        {"its parent writable by the group",
         [&] {
             MoveInstallation(base + "/install");
             ::chmod(base.c_str(), 0775);
             return install;
         },
         base},
        {"a folder on the way, writable by others, where a link leads",
         [&] {
             MoveInstallation(base + "/open/install");
             ::chmod((base + "/open").c_str(), 0777);
             const std::string named = base + "/Movanta";
             EXPECT_EQ(::symlink("open/install", named.c_str()), 0);
             return named;
         },
         base + "/open"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        if (i > 0) StartAfresh();
        QDir(QString::fromStdString(base)).removeRecursively();
        QDir().mkpath(QString::fromStdString(base + "/open"));
        const std::string named = c.arrange();
        platform::SaveSetting("MovantaClient", "App Settings", "Install Directory", named);
        const std::string why = "other users may write to " + c.open +
                                ", a folder on the way to the install folder: take the write permission of the group "
                                "and of others from that folder";
        EXPECT_TRUE(RunAsFound());
        EXPECT_EQ(Shown(), RefusedAt30(named, why));
        EXPECT_EQ(host->Requests().size(), 0u);
        ExpectTheOldRelease();
        const std::string real = install;
        install = named;
        ExpectRecoveryAndCleanUpRefused(why);
        install = real;
        ::chmod(c.open.c_str(), 0755);
    }
}

// A link that only root or this user can re-point leads to the install folder: the
// upgrade goes through, into the folder it leads to, and leaves the link as it was.
TEST_F(AmongOtherUsers, AnInstallFolderReachedByALinkOnlyThisUserCanRePointIsUpgraded) {
    const std::string shared = dir.str() + "/shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    for (const std::string& link : {dir.str() + "/Movanta", shared + "/Movanta"}) {
        SCOPED_TRACE(link);
        if (link != dir.str() + "/Movanta") StartAfresh();
        shell.started.clear();
        ASSERT_EQ(::symlink(install.c_str(), link.c_str()), 0);
        platform::SaveSetting("MovantaClient", "App Settings", "Install Directory", link);
        ASSERT_FALSE(RunAsFound()) << Shown();
        EXPECT_EQ(view.stepText, "    Upgrade Complete");
        EXPECT_EQ(up->InstallDirectory(), install);
        EXPECT_EQ(TempDir::read(install + "/MovantaClient"), client);
        EXPECT_EQ(Setting("Current Version"), "1.1.0");
        struct stat st {};
        ASSERT_EQ(::lstat(link.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        EXPECT_TRUE(Close());
        ASSERT_EQ(shell.started.size(), 1u);
        EXPECT_EQ(shell.started[0].program, install + "/MovantaClient");
        ::unlink(link.c_str());
    }
}

// "Install Directory" leads through a name of another user in a folder open to all with
// the sticky bit. When the upgrader starts, that name is a file, so the way cannot be
// followed; right after the check the other user puts a folder in its place, with an
// install folder in it holding the journal of a cut-off upgrade, a kept original and an
// added file of theirs. The path is not worked by: the start says why the install folder
// cannot be reached, and nothing of theirs, of the installation or elsewhere is read as a
// journal, put back or removed.
TEST_F(AmongOtherUsers, AWayThatCouldNotBeFollowedIsNotWorkedByOnceItLeadsSomewhere) {
    std::string why;
    if (!OtherUser::Possible(&why)) GTEST_SKIP() << why;
    const std::string shared = dir.str() + "/shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string theirs = shared + "/theirs";
    const std::string named = theirs + "/install";
    OtherUser other([&theirs, &named, asked = 0]() mutable -> std::string {
        if (asked++ == 0) {
            const int fd = ::open(theirs.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0) return Errno("open");
            ::close(fd);
            return "a file";
        }
        if (::unlink(theirs.c_str()) != 0) return Errno("unlink");
        if (::mkdir(theirs.c_str(), 0755) != 0 || ::mkdir(named.c_str(), 0755) != 0) return Errno("mkdir");
        const std::vector<std::pair<std::string, std::string>> files = {
            {upgrader::Installation::kJournalName,
             "Movanta Client upgrade journal 1\nRelease 1.1.0\nReplace MovantaClient\nAdd libmovanta.so\n"},
            {"MovantaClient", "their new client"},
            {upgrader::Installation::OldName("MovantaClient"), "their old client"},
            {"libmovanta.so", "their library"},
        };
        for (const auto& [name, content] : files) {
            const int fd = ::open((named + "/" + name).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            if (fd < 0 || ::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size()))
                return Errno("write");
            ::close(fd);
        }
        return "a folder";
    });
    ASSERT_EQ(other.Ask(), "a file");
    platform::SaveSetting("MovantaClient", "App Settings", "Install Directory", named);
    const auto installed = Snapshot(install);
    std::map<std::string, std::string> flipped;
    upgrader::Installation::SetStepHook([&](std::string_view step, std::string_view) {
        if (step != "folder checked" || !flipped.empty()) return;
        ASSERT_EQ(other.Ask(), "a folder");
        flipped = Snapshot(theirs);
    });
    up = std::make_unique<upgrader::Upgrader>(view, overrides);
    EXPECT_THROW(up->FormLoad(), platform::ProgramEnded);
    upgrader::Installation::SetStepHook({});
    ASSERT_FALSE(flipped.empty()) << "the other user's folder never came";
    EXPECT_EQ(Shown(), "Error 75 (Path/File access error: the install folder " + named + " cannot be reached (" + theirs +
                           " is a file where a folder should be); nothing was changed) in procedure Form_Load of Form "
                           "frmMain Line: 170\r\n\r\nYou can always download the latest complete install at: "
                           "https://www.movanta.example/");
    EXPECT_EQ(Snapshot(theirs), flipped);
    EXPECT_EQ(Snapshot(install), installed);
    EXPECT_THAT(Entries(shared), ElementsAre("theirs"));
    EXPECT_EQ(host->Requests().size(), 0u);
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
         "other users may write to the install folder" + kTakeWrites, "30"},
        {"upgrades a link to another folder",
         [&](auto& u) { return ::mkdir(victim.c_str(), 0755) == 0 && ::symlink(victim.c_str(), u.c_str()) == 0; },
         "/upgrades", kUpgradesALink, "570"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        if (i > 0) StartAfresh();
        MoveInstallation(dir.str() + "/Programm\xC3\xA9 \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD");  // "Programmé Иван"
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
