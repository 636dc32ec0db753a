// The whole upgrade against a real ODBC release database and an HTTPS download host on
// loopback: what is fetched, what is installed, and that no failure leaves the
// installation half replaced.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <httplib.h>
#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "UpgradeFixture.h"
#include "tests/support/ProxyStandIn.h"
#include "platform/Config.h"
#include "platform/FileWrite.h"
#include "platform/PathText.h"
#include "platform/Settings.h"
#include "upgrader/Installation.h"
#include "upgrader/ReleaseList.h"
#include "upgrader/Signature.h"

using ::testing::AnyOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using upgrader::PathExists;

namespace movanta::test {
namespace {

// A view whose close box a test clicks through the running flow.
// Gives folders their usual mode 0755 back when it goes, or at Now().
struct ModesRestored {
    // The two folders this object looks after; Now() sets each of them to mode 0755, whatever mode
    // it had when the object was made.
    std::vector<std::string> folders;
    ModesRestored(std::string a, std::string b) : folders{std::move(a), std::move(b)} {}
    // Copying is deleted so the restore belongs to the one object in the case's scope and is not
    // run again by a copy when that copy goes.
    ModesRestored(const ModesRestored&) = delete;
    ModesRestored& operator=(const ModesRestored&) = delete;
    // Running Now() here means a case that leaves early through a failed ASSERT still gets its
    // folders writable again before the next case removes or recreates them.
    ~ModesRestored() { Now(); }
    void Now() const {
        // The result of chmod is ignored, so a folder that no longer exists, such as an "upgrades"
        // folder a case removed, is passed over quietly.
        for (const auto& f : folders) chmod(f.c_str(), 0755);
    }
};

// A RecordingView that can reach the running Upgrader. flow stays null until
// ExpectClosingEndsWithNothingReplaced sets it after constructing the flow, so overrides in
// subclasses may call RequestCancel only from callbacks made during the run.
struct ClosingView : RecordingView {
    upgrader::Upgrader* flow = nullptr;
};

// Shared checks for the upgrade tests. It uses the fixture's dialogs, install, before, up, view,
// overrides, Setting and Snapshot, which come from UpgradeFixture.
class UpgradeFlow : public UpgradeFixture {
protected:
    // The one message shown, and the installation and "Current Version" as they were.
    void ExpectOneMessageAndNothingChanged(const std::string& message) {
        // An ASSERT in a helper returns only from the helper, but it keeps shown[0] from being
        // read when no dialog was shown.
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].prompt, message);
        // Snapshot gives a map keyed by path under the install folder. Erasing "upgrades" drops
        // only the folder's own entry, which a failed run may create, so any file left inside it
        // still shows as a difference.
        auto after = Snapshot(install);
        after.erase("upgrades");
        EXPECT_EQ(after, before);
        // "1.0.0" is the version these tests start from; a failed run must not have recorded the
        // newer release.
        EXPECT_EQ(Setting("Current Version"), "1.0.0");
    }
    // Runs the upgrade with that view: the program ends, nothing installed is replaced
    // and "Current Version" stays as it was.
    void ExpectClosingEndsWithNothingReplaced(ClosingView& view) {
        // before is taken again here so that anything the test changed in the installation after
        // set-up is part of what must stay.
        before = Snapshot(install);
        // The order matters: the view gets its flow pointer before FormLoad and CmdUpdateClick, so
        // that the first callback that cancels already has a flow to call.
        up = std::make_unique<upgrader::Upgrader>(view, overrides);
        view.flow = up.get();
        up->FormLoad();
        // A cancel does not return from CmdUpdateClick: it ends the program by throwing
        // ProgramEnded, and it shows no dialog.
        EXPECT_THROW(up->CmdUpdateClick(), platform::ProgramEnded);
        EXPECT_TRUE(dialogs.shown.empty());
        auto after = Snapshot(install);
        after.erase("upgrades");
        EXPECT_EQ(after, before);
        EXPECT_EQ(Setting("Current Version"), "1.0.0");
    }
};

// Gives the permission bits of path as four octal digits, e.g. a regular file with st_mode 0100755
// gives "0755". If stat fails, st stays zeroed and the result is "0000".
std::string Mode(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    char m[8];
    // The mask 07777 keeps the permission bits and the setuid, setgid and sticky bits, at most
    // four octal digits, which with the terminating null fit the 8-byte buffer.
    std::snprintf(m, sizeof m, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return m;
}

// The installed version already equals the only release, so the flow stops after the server text
// and offers only Close.
TEST_F(UpgradeFlow, UpToDateFetchesNothingAndCloseOnlyEnds) {
    db->AddRelease(2, "1.1.0");
    db->AddFile(2, "MovantaClient", 16);
    // SaveSetting(application, section, key, value): the installation is marked as already on
    // 1.1.0.
    platform::SaveSetting("MovantaClient", "App Settings", "Current Version", "1.1.0");

    // Run() returns whether the program ended with a dialog; false is the path where the upgrade
    // finishes, or has nothing to do, without ending.
    ASSERT_FALSE(Run());
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(view.stepText, "  No Upgrade Necessary");
    // Font size and top position of the step label in the up-to-date state.
    EXPECT_EQ(view.stepPoints, 18);
    EXPECT_EQ(view.stepTop, 180);
    EXPECT_EQ(view.beeps, 1);
    EXPECT_TRUE(view.closeVisible);
    EXPECT_EQ(view.closeText, "Close");
    EXPECT_FALSE(view.updateVisible);
    // Nothing was installed, so closing must not start the client again.
    EXPECT_FALSE(up->RestartClient());
    // Neither the release list nor any release file is asked for when there is nothing to upgrade.
    EXPECT_EQ(host->Requests().size(), 1u);  // server.txt only
    EXPECT_EQ(Snapshot(install), before);

    // Close() ends the program; with no restart requested, the recorded shell has started nothing.
    EXPECT_TRUE(Close());
    EXPECT_TRUE(shell.started.empty());
}

// A full upgrade by one release: the new bytes are installed with the right modes, progress is
// reported per block, and closing restarts the installed client.
TEST_F(UpgradeFlow, OneReleaseBehindReplacesItsFilesKeepsModesAndRestartsTheClient) {
    db->AddRelease(2, "1.1.0");
    // The client is 1 + 17 + 10000 = 10018 bytes: more than 2 × 4096 = 8192 and at most 3 × 4096,
    // so it arrives in three blocks.
    const std::string client = "\x7f" "ELF client 1.1.0 " + std::string(10000, 'c');  // several 4096-byte blocks
    // Publish puts the signed file on the host and lists it in the database under release 2.
    Publish(2, "MovantaClient", client);
    Publish(2, "libmovanta.so", "library 1.1.0");
    Publish(2, "tool.sh", "#!/bin/sh\necho new tool\n");
    Publish(2, "notes.txt", "new notes");

    // On failure the shown dialog text is printed, since the dialog says why the flow ended.
    ASSERT_FALSE(Run()) << (dialogs.shown.empty() ? "" : dialogs.shown[0].prompt);
    EXPECT_TRUE(dialogs.shown.empty());

    EXPECT_EQ(TempDir::read(install + "/MovantaClient"), client);
    // The client keeps its runnable mode; the library and the notes stay non-executable.
    EXPECT_EQ(Mode(install + "/MovantaClient"), "0755");
    EXPECT_EQ(TempDir::read(install + "/libmovanta.so"), "library 1.1.0");
    EXPECT_EQ(Mode(install + "/libmovanta.so"), "0644");
    EXPECT_EQ(Mode(install + "/tool.sh"), "0755");  // a new script stays runnable
    EXPECT_EQ(Mode(install + "/notes.txt"), "0644");
    // A file the release does not name is neither fetched nor changed.
    EXPECT_EQ(TempDir::read(install + "/readme.txt"), "read me 1.0.0");  // not in the release
    // Only the new files changed; no staged copies or kept originals are left.
    auto after = Snapshot(install);
    EXPECT_EQ(after.size(), before.size() + 3);  // tool.sh, notes.txt and the empty upgrades folder
    EXPECT_EQ(after["upgrades"], "<dir>");
    // The Hidden flag matters because the upgrader's own files, such as ".upgrade-list", begin
    // with a dot and would otherwise not count.
    EXPECT_TRUE(QDir(QString::fromStdString(Upgrades())).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    EXPECT_EQ(Setting("Current Version"), "1.1.0");

    // Worked total: 10018 (client) + 13 ("library 1.1.0") + 24 (the script) + 9 ("new notes") =
    // 10064 bytes.
    const int64_t total = static_cast<int64_t>(client.size() + 13 + 24 + 9);
    EXPECT_EQ(up->TotalBytes(), total);
    ASSERT_FALSE(view.downloadedTexts.empty());
    // The first text is shown before any byte arrives and the last after the final byte, both
    // against the same listed total.
    EXPECT_EQ(view.downloadedTexts.front(), "Downloaded 0 of " + std::to_string(total) + " bytes");
    EXPECT_EQ(view.downloadedTexts.back(), "Downloaded " + std::to_string(total) + " of " + std::to_string(total) + " bytes");
    EXPECT_GE(view.progress.size(), 4u + 3u);  // the client alone takes three blocks
    // The bar never moves back between reports.
    for (size_t i = 1; i < view.progress.size(); ++i) EXPECT_GE(view.progress[i], view.progress[i - 1]);
    EXPECT_EQ(view.progress.back(), 100);
    // There is no separate installing step in the step texts: installation happens between the
    // download and deleting the temporary files.
    EXPECT_THAT(view.steps, ElementsAre("Current Step: Getting upgrade information", "Current Step: Downloading files",
                                        "Current Step: Deleting temporary files", "    Upgrade Complete"));
    EXPECT_EQ(view.beeps, 1);
    EXPECT_FALSE(view.progressVisible);
    EXPECT_FALSE(view.downloadedVisible);
    EXPECT_EQ(view.closeText, "Restart Movanta");
    EXPECT_TRUE(view.closeVisible);

    // Every request, the server text and the release list included, carries the same User-Agent.
    for (const auto& r : host->Requests()) EXPECT_EQ(r.userAgent, "Movanta Client Upgrader") << r.path;
    // The client is downloaded exactly once.
    EXPECT_EQ(host->Count("/downloads/upgrades/MovantaClient"), 1);

    // The restart starts the installed client without arguments, then the upgrader ends.
    EXPECT_TRUE(Close());
    // Exactly one program is started, the installed client, by its full path in the install
    // folder.
    ASSERT_EQ(shell.started.size(), 1u);
    EXPECT_EQ(shell.started[0].program, install + "/MovantaClient");
    EXPECT_TRUE(shell.started[0].args.empty());
}

// Several releases behind: each file name is fetched once, at its newest listed size, and the
// release with the greatest id is recorded.
TEST_F(UpgradeFlow, SeveralReleasesBehindFetchEachFileOnceAndTakeTheGreatestId) {
    // 1.10.0 is newer than 1.9.0 although it sorts before it as text; ids above 32767 are fine.
    db->AddRelease(2, "1.8.0");
    db->AddRelease(40000, "1.10.0");
    db->AddRelease(3, "1.9.0");
    // The host holds only the newest bytes of libmovanta.so, while the database lists it in all
    // three releases with sizes 5, 7 and 14.
    host->PutSigned("libmovanta.so", "library 1.10.0");
    db->AddFile(2, "libmovanta.so", 5);
    db->AddFile(3, "libmovanta.so", 7);
    db->AddFile(40000, "libmovanta.so", 14);
    Publish(3, "MovantaClient", "\x7f" "ELF client 1.9.0");
    Publish(40000, "Movanta Client Upgrader", "\x7f" "ELF upgrader 1.10.0");
    // A name that differs from the upgrader's own only in case: the match is exact, so this file
    // is installed like any other.
    Publish(2, "movanta client upgrader", "other case: an ordinary file");

    ASSERT_FALSE(Run()) << (dialogs.shown.empty() ? "" : dialogs.shown[0].prompt);
    EXPECT_EQ(up->LatestRelease(), "1.10.0");
    EXPECT_EQ(Setting("Current Version"), "1.10.0");
    // Four names in all: libmovanta.so, MovantaClient, the upgrader and its lower-case double.
    EXPECT_EQ(up->FilesToFetch().size(), 4u);
    // Worked: 14 + 17 + 20 + 28 = 79 bytes, with libmovanta.so counted once.
    EXPECT_EQ(up->TotalBytes(), 14 + 17 + 20 + 28);  // libmovanta.so counts with its newest size
    EXPECT_EQ(host->Count("/downloads/upgrades/libmovanta.so"), 1);
    EXPECT_EQ(TempDir::read(install + "/libmovanta.so"), "library 1.10.0");
    EXPECT_EQ(TempDir::read(install + "/MovantaClient"), "\x7f" "ELF client 1.9.0");
    // The upgrader's own file waits in "upgrades" for the client; the other spelling is a plain file.
    EXPECT_FALSE(PathExists(install + "/Movanta Client Upgrader"));
    EXPECT_EQ(TempDir::read(Upgrades() + "/Movanta Client Upgrader"), "\x7f" "ELF upgrader 1.10.0");
    // With the signed release list beside it, for the client to check before it moves the file.
    const std::string kept = TempDir::read(Upgrades() + "/.upgrade-list");
    EXPECT_EQ(kept, host->ReleaseListOf("1.10.0"));
    upgrader::ReleaseList list;
    std::string why;
    // VerifyReleaseList takes the list text, its signature, the parsed key, and fills the parsed
    // list or the reason it was refused.
    ASSERT_TRUE(upgrader::VerifyReleaseList(kept, TempDir::read(Upgrades() + "/.upgrade-list.sig"),
                                            *upgrader::PublicKey::Parse(TestKeys::Get().publicKeyBase64), &list, &why))
        << why;
    const upgrader::ReleaseEntry* upgraderEntry = list.Find("Movanta Client Upgrader");
    ASSERT_TRUE(upgraderEntry);
    // 20 bytes: one byte before "ELF upgrader 1.10.0", which has 19.
    EXPECT_EQ(upgraderEntry->size, 20);
    EXPECT_EQ(upgraderEntry->sha256, upgrader::Sha256::Of("\x7f" "ELF upgrader 1.10.0"));
    // No signature of its own is kept for the file; the list's signature covers its hash.
    EXPECT_FALSE(PathExists(Upgrades() + "/Movanta Client Upgrader.sig"));
    // The lower-case spelling went into the install folder and left nothing in "upgrades".
    EXPECT_EQ(TempDir::read(install + "/movanta client upgrader"), "other case: an ordinary file");
    EXPECT_FALSE(PathExists(Upgrades() + "/movanta client upgrader"));
}

// An installed version that is empty or not in the database makes every release count.
TEST_F(UpgradeFlow, UnknownOrEmptyCurrentVersionFetchesEveryRelease) {
    for (const char* current : {"", "0.9.9"}) {
        SCOPED_TRACE(current);
        // gtest runs SetUp and TearDown once around the whole test, so each pass resets the
        // fixture itself.
        TearDown();
        SetUp();
        db->AddRelease(2, "1.1.0");
        Publish(2, "notes.txt", "notes 1.1.0");
        host->PutSigned("MovantaClient", "\x7f" "ELF client 1.0.0");
        host->PutSigned("libmovanta.so", "library 1.0.0");
        // Once the empty string, once a version no release in the database has.
        platform::SaveSetting("MovantaClient", "App Settings", "Current Version", current);
        ASSERT_FALSE(Run()) << (dialogs.shown.empty() ? "" : dialogs.shown[0].prompt);
        // Three files: notes.txt from the database and the two files the host signs for the
        // release.
        EXPECT_EQ(up->FilesToFetch().size(), 3u);
        EXPECT_EQ(host->Count("/downloads/upgrades/MovantaClient"), 1);
        EXPECT_EQ(Setting("Current Version"), "1.1.0");
    }
}

// A release whose listed sizes add up to zero: the bar cannot be a share of zero bytes, so it
// shows full at every report.
TEST_F(UpgradeFlow, ListedTotalOfZeroShowsAFullBar) {
    db->AddRelease(2, "1.1.0");
    // A file of zero bytes is still installed, as an empty file.
    Publish(2, "empty.cfg", "");
    ASSERT_FALSE(Run()) << (dialogs.shown.empty() ? "" : dialogs.shown[0].prompt);
    ASSERT_FALSE(view.progress.empty());
    for (int p : view.progress) EXPECT_EQ(p, 100);
    EXPECT_TRUE(PathExists(install + "/empty.cfg"));
    EXPECT_EQ(TempDir::read(install + "/empty.cfg"), "");
}

// Every fault of a download or its checks: the message, and the installation and
// "Current Version" exactly as they were, with nothing left in "upgrades".
struct DownloadFault {
    // Shown by SCOPED_TRACE, so a failure names the case.
    const char* name;
    // Sets up the host and the database for one failure, given the client's bytes.
    std::function<void(UpgradeHost&, ReleaseDatabase&, const std::string& body)> arrange;
    // The whole text the one dialog must show.
    std::string message;
};

// Each failure case runs in a fresh fixture with two good files published first, and must end with
// one dialog and nothing installed, recorded or left staged.
TEST_F(UpgradeFlow, DownloadFaultsReplaceNothing) {
    // 18 + 9000 = 9018 bytes, so n is "9018" in the messages.
    const std::string client = "\x7f" "ELF client 1.1.0 " + std::string(9000, 'x');
    const std::string n = std::to_string(client.size());
    const auto& keys = TestKeys::Get();
    // The ending of the messages for failures found while the list and the database are checked,
    // before any download.
    const std::string sigFault = "in procedure cmdUpdate_Click of Form frmMain Line: 440";
    std::vector<DownloadFault> faults = {
        {"truncated transfer",
         [](UpgradeHost& h, ReleaseDatabase& d, const std::string& b) {
             // The host announces the full length but sends only the first 5000 bytes, while the
             // signed and listed sizes match the whole file.
             h.PutSigned("MovantaClient", b);
             h.PutTruncated("/downloads/upgrades/MovantaClient", b.substr(0, 5000), b.size());
             d.AddFile(2, "MovantaClient", static_cast<int64_t>(b.size()));
         },
         "Error -2147220504 (An error occurred calling InternetReadFile function: the transfer ended before the whole "
         "file was received) in procedure CopyURLToFile of Form frmMain Line: 130"},
        {"database size differs from the signed size",
         [](UpgradeHost& h, ReleaseDatabase& d, const std::string& b) {
             h.PutSigned("MovantaClient", b);
             // A listed size that does not fit in 32 bits; the message shows it in full.
             d.AddFile(2, "MovantaClient", 5000000000LL);
         },
         "Error -2147220503 (The release file MovantaClient is listed with 5000000000 bytes, not the signed " + n +
             " bytes) " + sigFault},
        {"list signed with another key",
         [&keys](UpgradeHost& h, ReleaseDatabase& d, const std::string& b) {
             h.PutSigned("MovantaClient", b);
             // The list text is the genuine one; only its signature comes from another key.
             const std::string list = h.ReleaseListOf("1.1.0");
             h.PutList("1.1.0", list, keys.SignWithOtherKey(list));
             d.AddFile(2, "MovantaClient", static_cast<int64_t>(b.size()));
         },
         "Error -2147220503 (The release list of 1.1.0 was refused: its signature does not match the publisher's key) " +
             sigFault},
        {"file not found",
         [](UpgradeHost& h, ReleaseDatabase& d, const std::string& b) {
             h.PutSigned("MovantaClient", b);
             // With its path removed, the host answers the client's request with a failure, so
             // opening the URL fails.
             h.Remove("/downloads/upgrades/MovantaClient");
             d.AddFile(2, "MovantaClient", static_cast<int64_t>(b.size()));
         },
         "Error -2147220504 (An error occurred calling InternetOpenUrl function) in procedure CopyURLToFile of Form "
         "frmMain Line: 60"},
        {"not found, with an error page longer than listed",
         [](UpgradeHost& h, ReleaseDatabase& d, const std::string&) {
             // The listed and signed size is 10000, but the host answers 404 with a 20000-byte
             // page: the status ends the transfer before the page's length matters.
             h.PutSigned("MovantaClient", std::string(10000, 'x'));
             h.Put("/downloads/upgrades/MovantaClient", std::string(20000, 'x'), 404);
             d.AddFile(2, "MovantaClient", 10000);
         },
         "Error -2147220504 (An error occurred calling InternetOpenUrl function) in procedure CopyURLToFile of Form "
         "frmMain Line: 60"},
        {"longer than listed, with its length announced",
         [](UpgradeHost& h, ReleaseDatabase& d, const std::string& b) {
             // Signed and listed one byte shorter than the body served, which is sent with its
             // length announced.
             h.PutSigned("MovantaClient", b.substr(0, b.size() - 1));
             h.Put("/downloads/upgrades/MovantaClient", b);
             d.AddFile(2, "MovantaClient", static_cast<int64_t>(b.size()) - 1);
         },
         "Error -2147220503 (The downloaded file MovantaClient was refused: it is longer than the listed " +
             std::to_string(client.size() - 1) + " bytes) in procedure CopyURLToFile of Form frmMain Line: 130"},
        {"longer than listed, without a length",
         [](UpgradeHost& h, ReleaseDatabase& d, const std::string&) {
             h.PutSigned("MovantaClient", std::string(10000, 'z'));
             // The body never ends and has no length, so only the listed size can stop it.
             h.PutEndless("/downloads/upgrades/MovantaClient");
             d.AddFile(2, "MovantaClient", 10000);
         },
         "Error -2147220503 (The downloaded file MovantaClient was refused: it is longer than the listed 10000 bytes) "
         "in procedure CopyURLToFile of Form frmMain Line: 130"},
        {"shorter than signed, without a length",
         [](UpgradeHost& h, ReleaseDatabase& d, const std::string& b) {
             h.PutSigned("MovantaClient", b);
             // Only 100 bytes are sent, as a complete response; the size is found wrong after the
             // download, against the signed size.
             h.Put("/downloads/upgrades/MovantaClient", b.substr(0, 100));
             d.AddFile(2, "MovantaClient", static_cast<int64_t>(b.size()));
         },
         "Error -2147220503 (The downloaded file MovantaClient was refused: its size is 100 bytes, not the signed " + n +
             " bytes) in procedure cmdUpdate_Click of Form frmMain Line: 610"},
        {"signature of the list not found",
         [](UpgradeHost& h, ReleaseDatabase& d, const std::string& b) {
             h.PutSigned("MovantaClient", b);
             // The list itself is served; only its signature answers 404.
             h.Put("/downloads/releases/1.1.0.list.sig", "gone", 404);
             d.AddFile(2, "MovantaClient", static_cast<int64_t>(b.size()));
         },
         "Error -2147220503 (The signature of the release list of 1.1.0 could not be fetched (the server answered HTTP "
         "404)) " + sigFault},
        // The host answers with another signed file of the release, of the same size.
        {"another release file's bytes under its name",
         [](UpgradeHost& h, ReleaseDatabase& d, const std::string& b) {
             // The copy differs only in its last byte and has the same size, and the host signs it
             // as another file of the release, so its hash is in the list under another name.
             std::string swapped = b;
             swapped.back() = 'y';
             h.PutSigned("MovantaClient", b);
             h.PutSigned("alpha.bin", swapped);
             d.AddFile(2, "MovantaClient", static_cast<int64_t>(b.size()));
             h.Put("/downloads/upgrades/MovantaClient", swapped);
         },
         "Error -2147220503 (The downloaded file MovantaClient was refused: its content is not the one the release list "
         "of 1.1.0 signs) in procedure cmdUpdate_Click of Form frmMain Line: 610"},
        {"the genuine list of an earlier release, replayed",
         [&keys](UpgradeHost& h, ReleaseDatabase& d, const std::string& b) {
             h.PutSigned("MovantaClient", b);
             // The genuine list of 1.0.0, signed with the genuine key, served at the URL of 1.1.0.
             const std::string old = h.ReleaseListOf("1.0.0");
             h.PutList("1.1.0", old, keys.Sign(old));
             d.AddFile(2, "MovantaClient", static_cast<int64_t>(b.size()));
         },
         "Error -2147220503 (The release list of 1.1.0 was refused: it is the list of release 1.0.0) " + sigFault},
        {"a genuine release older than the installed one",
         [](UpgradeHost& h, ReleaseDatabase& d, const std::string& b) {
             h.PutSigned("MovantaClient", b);
             d.AddFile(2, "MovantaClient", static_cast<int64_t>(b.size()));
             // The installed version becomes 1.2.0, newer than the 1.1.0 offered.
             platform::SaveSetting("MovantaClient", "App Settings", "Current Version", "1.2.0");
         },
         "Error -2147220503 (The newest release offered, 1.1.0, is older than the installed release 1.2.0) " + sigFault},
        {"a file outside the signed list",
         [](UpgradeHost& h, ReleaseDatabase& d, const std::string& b) {
             h.PutSigned("MovantaClient", b);
             d.AddFile(2, "MovantaClient", static_cast<int64_t>(b.size()));
             // extra.so is on the host and in the database, but not in the signed list.
             h.Put("/downloads/upgrades/extra.so", "not in the list");
             d.AddFile(2, "extra.so", 15);
         },
         "Error -2147220503 (The release file extra.so is not in the signed release list of 1.1.0) " + sigFault},
        // What the publisher signed for a file is no list.
        {"a signed release file served as the list",
         [&keys](UpgradeHost& h, ReleaseDatabase& d, const std::string& b) {
             h.PutSigned("MovantaClient", b);
             // The client's own bytes are served as the list, with a genuine signature.
             h.PutList("1.1.0", b, keys.Sign(b));
             d.AddFile(2, "MovantaClient", static_cast<int64_t>(b.size()));
         },
         "Error -2147220503 (The release list of 1.1.0 was refused: its first line is not \"Movanta Client release list "
         "1\") " + sigFault},
    };
    for (size_t i = 0; i < faults.size(); ++i) {
        SCOPED_TRACE(faults[i].name);
        // The first case uses the fixture the test began with. dialogs is cleared by hand so an
        // earlier case's message cannot make up the count.
        if (i > 0) {
            TearDown();
            dialogs.shown.clear();
            SetUp();
        }
        db->AddRelease(2, "1.1.0");
        Publish(2, "libmovanta.so", "library 1.1.0");  // arrives whole before the faulty file
        Publish(2, "Movanta Client Upgrader", "\x7f" "ELF upgrader 1.1.0");
        // arrange runs before the current version is read, so the case that sets 1.2.0 is compared
        // against 1.2.0.
        faults[i].arrange(*host, *db, client);
        const std::string current = Setting("Current Version");

        // true: the program ended with its dialog.
        ASSERT_TRUE(Run());
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].prompt, faults[i].message);
        // Every failure shows its message with the upgrader's title and only an OK button.
        EXPECT_EQ(dialogs.shown[0].title, "Movanta Client Upgrader");
        EXPECT_EQ(dialogs.shown[0].style, platform::vbOKOnly);
        auto after = Snapshot(install);
        after.erase("upgrades");
        EXPECT_EQ(after, before);
        // The version is whatever it was before the run, 1.2.0 in the case that set it.
        EXPECT_EQ(Setting("Current Version"), current);
        // Nothing unchecked stays for the client to pick up, not even the new upgrader.
        EXPECT_TRUE(QDir(QString::fromStdString(Upgrades())).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
        // A file longer than listed is stopped within its listed size, not received whole.
        EXPECT_LE(up->BytesDownloaded(), 13 + 19 + 10000);
        // A list that does not check is refused before any file is asked for.
        if (faults[i].message.find(sigFault) != std::string::npos) {
            for (const auto& r : host->Requests()) EXPECT_THAT(r.path, Not(StartsWith("/downloads/upgrades/")));
        }
    }
}

// The view of a first upgrader that runs what the test gives it once the last download
// has arrived whole, before anything is installed.
struct DownloadedView : RecordingView {
    // whole is compared with each text the flow shows.
    std::string whole;  // "Downloaded T of T bytes"
    // Called inside the flow's own view call, so the flow waits until it returns.
    std::function<void()> then;
    // Counts how many times whole was shown; then runs on the second one only, and later repeats
    // do not run it again.
    int seen = 0;
    // Records the text first, so the recording is complete even if then ends the test.
    void SetDownloadedText(const std::string& t) override {
        RecordingView::SetDownloadedText(t);
        // The text repeats once the last file is written whole.
        if (t == whole && ++seen == 2 && then) then();
    }
};

// The path of the one file of that name anywhere under folder; empty when there is none.
std::string FindUnder(const std::string& folder, const std::string& name) {
    // Walks every file under folder, hidden ones included, through all subfolders; with several of
    // that name, the first the walk reaches is returned.
    QDirIterator it(QString::fromStdString(folder), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        // Only the file name is compared, not the path.
        if (it.fileName().toStdString() == name) return p.toStdString();
    }
    return {};
}

// A hostile download host over plain http on loopback: the genuine signed list, but
// every release file is its own bytes, of which it sends the first 1,000 and then holds
// the transfer until released (or 60 s), then drops it.
class HostileHost {
public:
    // Every GET is answered by one handler that first records its path under the mutex, so Paths()
    // shows each request, whatever the answer.
    HostileHost(const std::string& list, const std::string& sig, size_t announced) {
        server_.Get(".*", [this, list, sig, announced](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                paths_.push_back(req.path);
            }
            // The server text names loopback, and the list and its signature for 1.1.0 are the
            // genuine ones given.
            if (req.path == "/downloads/server.txt") return res.set_content("127.0.0.1", "text/plain");
            if (req.path == "/downloads/releases/1.1.0.list") return res.set_content(list, "text/plain");
            if (req.path == "/downloads/releases/1.1.0.list.sig") return res.set_content(sig, "application/octet-stream");
            // Any other path announces announced bytes. The first call, at offset 0, writes 1000
            // bytes; the next waits for Release() or 60 s, and returning false then drops the
            // connection, so the client gets a short transfer.
            res.set_content_provider(announced, "application/octet-stream",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset == 0) return sink.write(std::string(1000, 'h').data(), 1000);
                                         std::unique_lock<std::mutex> lock(mutex_);
                                         released_.wait_for(lock, std::chrono::seconds(60), [this] { return free_; });
                                         return false;  // drops the connection
                                     });
        });
        // Binding before the listening thread starts makes the port known when the constructor
        // returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    // Release comes first: a handler waiting in the content provider would keep stop() and join()
    // from finishing.
    ~HostileHost() {
        Release();
        server_.stop();
        thread_.join();
    }
    void Release() {
        // Setting free_ under the mutex before notify_all means a waiter cannot miss it.
        std::lock_guard<std::mutex> lock(mutex_);
        free_ = true;
        released_.notify_all();
    }
    // The host and port, for the upgrader's websiteHost.
    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> Paths() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return paths_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool free_ = false;
    std::vector<std::string> paths_;
};

// A second upgrader, started while the first has its files fetched and checked but not
// yet installed, and pointed at a hostile host, changes nothing of what the first one
// installs: it finds the install folder held and stops before it asks for anything.
TEST_F(UpgradeFlow, ASecondUpgraderCannotSpoilTheFirstOnesCheckedFiles) {
    // 18 + 9000 = 9018 bytes.
    const std::string client = "\x7f" "ELF client 1.1.0 " + std::string(9000, 'c');
    db->AddRelease(2, "1.1.0");
    Publish(2, "MovantaClient", client);
    Publish(2, "libmovanta.so", "library 1.1.0");
    const std::string list = host->ReleaseListOf("1.1.0");
    // The hostile host has the genuine list and a valid signature, and announces the client's size
    // for every file.
    HostileHost hostile(list, TestKeys::Get().Sign(list), client.size());
    // The second upgrader's configuration: the fixture's, but with the hostile host over plain
    // http.
    upgrader::UpgraderConfig second = overrides;
    second.websiteHost = hostile.Host();
    second.downloadScheme = "http";

    // Carries the second upgrader's last dialog text from the child to the test.
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = -1;
    int status = -1;
    DownloadedView first;
    // 9018 + 13 = 9031, so the text is "Downloaded 9031 of 9031 bytes".
    first.whole = "Downloaded " + std::to_string(client.size() + 13) + " of " + std::to_string(client.size() + 13) + " bytes";
    first.then = [&] {
        // The fork happens inside the view's callback: the first upgrader has its checked files
        // staged and waits here, not yet installing, while the child runs a second upgrader.
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            std::string said = "no message";
            int code = 0;
            // ProgramEnded gives the child's exit code as 10 plus its exitCode; any other ending
            // leaves 0.
            try {
                RecordingView view;
                upgrader::Upgrader flow(view, second);
                flow.FormLoad();
                flow.CmdUpdateClick();
            } catch (const platform::ProgramEnded& e) {
                code = 10 + e.exitCode;
            }
            // dialogs in the child is its own copy, so the message reaches the test only through
            // the pipe.
            if (!dialogs.shown.empty()) said = dialogs.shown.back().prompt;
            // WriteAll takes the descriptor, the bytes and their count.
            platform::WriteAll(fds[1], said.data(), said.size());
            ::_exit(code);
        }
        // Until the second upgrader ends, or has rewritten the file in "upgrades" where the
        // first one fetched it.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        // Polls every 2 ms for up to 120 s.
        for (;;) {
            // With WNOHANG, waitpid returns pid only once the child has ended; status then holds
            // how it ended.
            if (::waitpid(pid, &status, WNOHANG) == pid) break;
            struct stat st {};
            // 1000 bytes is what the hostile host sends before it stalls: a staged client of that
            // size means the second upgrader wrote over the first one's file.
            if (::stat((Upgrades() + "/MovantaClient").c_str(), &st) == 0 && st.st_size == 1000) break;
            // An ASSERT in the callback returns only from it; the first upgrader then goes on.
            ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the second upgrader neither ended nor wrote";
            ::usleep(2000);
        }
    };
    // The first upgrader runs with the view that starts the second one.
    const bool ended = Run(&first);
    // Frees any transfer of the hostile host still waiting, so the second upgrader can end.
    hostile.Release();
    ::close(fds[1]);
    ASSERT_GT(pid, 0);
    // When polling stopped on the file size, the child has not been waited for yet, so status is
    // waited for now.
    if (!WIFEXITED(status)) {
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    }
    std::string said;
    char buf[512];
    // Reads until the end of the pipe.
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);

    EXPECT_FALSE(ended) << (dialogs.shown.empty() ? "" : dialogs.shown[0].prompt);
    EXPECT_EQ(TempDir::read(install + "/MovantaClient"), client);
    EXPECT_EQ(TempDir::read(install + "/libmovanta.so"), "library 1.1.0");
    EXPECT_EQ(Setting("Current Version"), "1.1.0");
    ASSERT_TRUE(WIFEXITED(status));
    // 11 is 10 plus an exitCode of 1.
    EXPECT_EQ(WEXITSTATUS(status), 11);
    // The second upgrader stops at its first step because the install folder is held by the first.
    EXPECT_EQ(said, "Error 75 (Path/File access error: " + install +
                        " (another upgrader is at work on it)) in procedure cmdUpdate_Click of Form frmMain Line: 30");
    // The hostile host was asked for nothing, not even the server text.
    EXPECT_THAT(hostile.Paths(), ElementsAre());
}

// What is installed is what was checked: a staged file changed after its check is not
// installed, and nothing else is.
TEST_F(UpgradeFlow, AStagedFileChangedAfterItsCheckIsNotInstalled) {
    // 18 + 9000 = 9018 bytes.
    const std::string client = "\x7f" "ELF client 1.1.0 " + std::string(9000, 'c');
    db->AddRelease(2, "1.1.0");
    Publish(2, "MovantaClient", client);
    Publish(2, "libmovanta.so", "library 1.1.0");
    DownloadedView view;
    view.whole = "Downloaded " + std::to_string(client.size() + 13) + " of " + std::to_string(client.size() + 13) + " bytes";
    view.then = [&] {
        // The staged copy is looked for anywhere under "upgrades", since its place there is not
        // fixed by the test.
        const std::string staged = FindUnder(Upgrades(), "MovantaClient");
        ASSERT_FALSE(staged.empty());
        // Same size, one byte different, so only the content check can tell.
        std::string other = client;
        other.back() = 'x';
        // WriteFile takes the path, the bytes and the mode.
        WriteFile(staged, other, 0644);
    };
    ASSERT_TRUE(Run(&view));
    // The change is found at install time, after the files were checked.
    ExpectOneMessageAndNothingChanged(
        "Error -2147220503 (The staged copy of MovantaClient is not the file that was checked: it changed before it was "
        "installed) in procedure cmdUpdate_Click of Form frmMain Line: 620");
}

// The signed list names every file of the release: what the database leaves out is
// fetched too unless the installed copy has the signed bytes, or the release is not
// recorded.
TEST_F(UpgradeFlow, AReleaseIsRecordedOnlyWithEveryFileItsListNames) {
    // One pass with every file the list names served, one with tool.sh missing from the host.
    for (bool served : {true, false}) {
        SCOPED_TRACE(served ? "the files the database left out are served" : "one of them is not served");
        TearDown();
        dialogs.shown.clear();
        SetUp();
        db->AddRelease(2, "1.1.0");
        // Only the client is in the database; the host signs libmovanta.so, tool.sh and
        // readme.txt, so they are in the release's list too.
        Publish(2, "MovantaClient", "\x7f" "ELF client 1.1.0");  // the one file the database names
        host->PutSigned("libmovanta.so", "library 1.1.0");
        host->PutSigned("tool.sh", "#!/bin/sh\necho new tool\n");
        // The same bytes as the installed readme.txt, so that file needs no download.
        host->PutSigned("readme.txt", "read me 1.0.0");  // as installed
        if (!served) host->Remove("/downloads/upgrades/tool.sh");
        const bool ended = Run();
        // readme.txt is never fetched, in either pass.
        EXPECT_EQ(host->Count("/downloads/upgrades/readme.txt"), 0);
        if (served) {
            ASSERT_FALSE(ended) << (dialogs.shown.empty() ? "" : dialogs.shown[0].prompt);
            EXPECT_EQ(TempDir::read(install + "/libmovanta.so"), "library 1.1.0");
            EXPECT_EQ(TempDir::read(install + "/tool.sh"), "#!/bin/sh\necho new tool\n");
            EXPECT_EQ(Mode(install + "/tool.sh"), "0755");
            // readme.txt keeps its mode 0640: it was not touched.
            EXPECT_EQ(Mode(install + "/readme.txt"), "0640");
            // Worked: 17 (client) + 13 (library) + 24 (script) = 54 bytes; readme.txt adds
            // nothing.
            EXPECT_EQ(up->TotalBytes(), 17 + 13 + 24);
            EXPECT_EQ(view.stepText, "    Upgrade Complete");
            EXPECT_EQ(Setting("Current Version"), "1.1.0");
        } else {
            ASSERT_TRUE(ended);
            // A file of the list that cannot be fetched ends the run without installing or
            // recording anything.
            ExpectOneMessageAndNothingChanged(
                "Error -2147220504 (An error occurred calling InternetOpenUrl function) in procedure CopyURLToFile of "
                "Form frmMain Line: 60");
        }
    }
}

TEST_F(UpgradeFlow, BadFileNamesAreRefusedBeforeAnythingIsFetched) {
    // The two endings of the message: a name that is not plain, or one of the upgrader's own
    // names.
    const std::string plain = "is not a plain file name", reserved = "is one the upgrader keeps for its own files";
    struct Case {
        const char* name;
        // A reference to one of the two strings above, which outlive the loop.
        const std::string& says;
    };
    for (Case c : {Case{"../MovantaClient", plain}, Case{"sub/file", plain}, Case{"sub\\file", plain},
                   Case{"c:file", plain}, Case{".", plain}, Case{"..", plain}, Case{"", plain},
                   Case{".upgrade-journal", reserved}, Case{".upgrade-list", reserved}, Case{".upgrade-list.sig", reserved},
                   Case{".MovantaClient.upgrade-new", reserved}, Case{".libmovanta.so.upgrade-old", reserved}}) {
        // Paths with separators of either kind, a drive prefix, dot names and the empty name, then
        // the upgrader's own file names.
        const char* bad = c.name;
        SCOPED_TRACE(bad);
        TearDown();
        dialogs.shown.clear();
        SetUp();
        db->AddRelease(2, "1.1.0");
        Publish(2, "libmovanta.so", "library 1.1.0");
        // The bad name is listed with 10 bytes but never put on the host: it must be refused
        // before any request for it.
        db->AddFile(2, bad, 10);
        ASSERT_TRUE(Run());
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].prompt, std::string("Error 52 (Bad file name or number: the release file name \"") +
                                               bad + "\" " + c.says +
                                               ") in procedure cmdUpdate_Click of Form frmMain Line: 400");
        // Only the server text was asked for; the list and the files were not.
        EXPECT_EQ(host->Requests().size(), 1u);  // server.txt only
        EXPECT_EQ(Snapshot(install), before);
        EXPECT_EQ(Setting("Current Version"), "1.0.0");
    }
}

// A replacement that fails partway: the files already replaced get their original contents and
// modes back.
TEST_F(UpgradeFlow, AFailedReplacementPutsBackWhatWasReplaced) {
    // "plugins" is a folder in the installation: the release file cannot take its place.
    QDir().mkpath(QString::fromStdString(install + "/plugins"));
    // The folder holds a file, so it is not an empty folder.
    WriteFile(install + "/plugins/a.so", "plugin", 0644);
    db->AddRelease(2, "1.1.0");
    Publish(2, "libmovanta.so", "library 1.1.0");
    Publish(2, "MovantaClient", "\x7f" "ELF client 1.1.0");
    // A release file named like the folder cannot take its place, so the replacement fails with
    // the other two files already replaced.
    Publish(2, "plugins", "not a folder");

    ASSERT_TRUE(Run());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt,
              "Error 75 (Path/File access error: plugins is a folder) in procedure cmdUpdate_Click of Form frmMain Line: 620");
    auto after = Snapshot(install);
    after.erase("upgrades");
    EXPECT_EQ(after, before);  // contents and modes of the two replaced files are back
    EXPECT_EQ(Setting("Current Version"), "1.0.0");
}

// Makes the settings file unwritable as the temporary files are deleted, just before
// "Current Version" is written: read-only, or hidden behind a folder of its name. When
// asked, it also takes away the kept original of an installed file so that the roll-back
// cannot put it back.
struct SettingsLostView : RecordingView {
    // settingsFile is the path of the settings file; keptOriginal, when set, is the kept original
    // deleted at the same moment.
    std::string settingsFile, keptOriginal;
    // true: a folder is made in the file's place; false: the file is made read-only.
    bool folder = false;
    void SetStepText(const std::string& t) override {
        RecordingView::SetStepText(t);
        // Acts once, when the deleting step is shown, after the files are installed and before
        // "Current Version" is written.
        if (t != "Current Step: Deleting temporary files") return;
        if (folder) {
            // The settings file is moved aside to ".saved" and a folder takes its name.
            ASSERT_TRUE(QFile::rename(QString::fromStdString(settingsFile), QString::fromStdString(settingsFile + ".saved")));
            ASSERT_TRUE(QDir().mkdir(QString::fromStdString(settingsFile)));
        } else {
            ASSERT_EQ(::chmod(settingsFile.c_str(), 0444), 0);
        }
        if (!keptOriginal.empty()) {
            // Without this file the roll-back cannot put the original back.
            ASSERT_EQ(::unlink(keptOriginal.c_str()), 0);
        }
    }
    // Undoes either way: the folder is removed and the file moved back, then the file is made
    // writable again.
    void Restore() const {
        if (folder) {
            QDir().rmdir(QString::fromStdString(settingsFile));
            QFile::rename(QString::fromStdString(settingsFile + ".saved"), QString::fromStdString(settingsFile));
        }
        ::chmod(settingsFile.c_str(), 0644);
    }
};

TEST_F(UpgradeFlow, ACurrentVersionThatCannotBeWrittenRollsTheInstallationBack) {
    // The settings file the flow writes "Current Version" to.
    const std::string ini = platform::SettingsFilePath("MovantaClient");
    const std::string failure = "Error 75 (Path/File access error: the setting \"Current Version\" could not be written to " +
                                ini + ") in procedure cmdUpdate_Click of Form frmMain Line: 710";
    // The first pass uses the test's own fixture; the second starts from a fresh one.
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "a folder in its place, and a kept original lost" : "settings file read-only");
        if (folder) {
            TearDown();
            dialogs.shown.clear();
            SetUp();
        }
        db->AddRelease(2, "1.1.0");
        Publish(2, "libmovanta.so", "library 1.1.0");
        Publish(2, "MovantaClient", "\x7f" "ELF client 1.1.0");
        SettingsLostView lost;
        lost.settingsFile = ini;
        lost.folder = folder;
        // OldName gives the name under which the install folder keeps a replaced file's original.
        if (folder) lost.keptOriginal = install + "/" + upgrader::Installation::OldName("libmovanta.so");
        bool ended;
        {
            // Even root may not write a read-only file here.
            ObeyFileModes obey;
            ended = Run(&lost);
        }
        // Restore comes before the checks, so a failed check does not leave the settings file
        // unwritable.
        lost.Restore();
        ASSERT_TRUE(ended);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_FALSE(up->RestartClient());
        // The settings file still holds 1.0.0; the space in the key is written as %20 in the ini
        // file.
        EXPECT_THAT(TempDir::read(ini), HasSubstr("Current%20Version=1.0.0"));
        auto after = Snapshot(install);
        after.erase("upgrades");
        if (!folder) {
            EXPECT_EQ(dialogs.shown[0].prompt, failure);
            // Read-only file: every replaced file is back with its original contents and mode.
            EXPECT_EQ(after, before);  // the new files are gone, the old ones back
            EXPECT_EQ(Setting("Current Version"), "1.0.0");
        } else {
            // The lost original is named in the message, followed by the hint.
            EXPECT_EQ(dialogs.shown[0].prompt,
                      failure + "\r\n\r\nThese files of the installation could not be put back as they were: "
                                "libmovanta.so (Path not found).\r\n\r\nYou can always download the latest complete "
                                "install at: https://www.movanta.example/");
            // The client, whose original was kept, is put back even though the library is not.
            EXPECT_EQ(after["MovantaClient"], before["MovantaClient"]);
        }
    }
}

// A folder named outside ASCII is named in the message as the file system names it, not
// read as the code page's letters: the install folder that is not there, and the settings
// folder where "Current Version" cannot be written.
TEST_F(UpgradeFlow, AFolderNamedOutsideAsciiIsNamedAsTheFileSystemNamesIt) {
    const std::string named = "Programm\xC3\xA9 \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD";  // "Programmé Иван"
    // The settings folder used now, so the second case can point QSettings back to it.
    const QString settingsFolder = QFileInfo(QString::fromStdString(platform::SettingsFilePath("MovantaClient"))).absolutePath();
    struct Case {
        const char* name;
        std::function<std::string()> arrange;  // gives the message expected
        std::function<void()> restore;
    };
    // One view for both cases, set to put a folder in place of the settings file. The first case
    // ends before the deleting step, so the view never acts there.
    SettingsLostView lost;
    lost.folder = true;
    const std::vector<Case> cases = {
        {"the install folder is not there",
         [&] {
             // The install directory setting names a folder that does not exist.
             const std::string gone = dir.str() + "/" + named;
             platform::SaveSetting("MovantaClient", "App Settings", "Install Directory", gone);
             return "Error 76 (Path not found: " + gone + ") in procedure cmdUpdate_Click of Form frmMain Line: 30";
         },
         [] {}},
        {"\"Current Version\" cannot be written",
         [&] {
             const std::string folder = dir.str() + "/" + named;
             // Settings in ini form for the user are read and written in the folder with that name
             // from now on.
             QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(folder));
             // Version and install folder are saved again in the new place, since the settings
             // file there is new.
             platform::SaveSetting("MovantaClient", "App Settings", "Current Version", "1.0.0");
             platform::SaveSetting("MovantaClient", "App Settings", "Install Directory", install);
             lost.settingsFile = platform::SettingsFilePath("MovantaClient");
             // Checks the settings file really is in the folder with that name.
             EXPECT_EQ(lost.settingsFile, folder + "/MovantaClient.ini");
             db->AddRelease(2, "1.1.0");
             Publish(2, "libmovanta.so", "library 1.1.0");
             return "Error 75 (Path/File access error: the setting \"Current Version\" could not be written to " +
                    lost.settingsFile + ") in procedure cmdUpdate_Click of Form frmMain Line: 710";
         },
         [&] {
             // The settings file comes back and QSettings is pointed at the folder it used before.
             lost.Restore();
             QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsFolder);
         }},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        if (i > 0) {
            TearDown();
            dialogs.shown.clear();
            SetUp();
        }
        const std::string expected = c.arrange();
        const bool ended = Run(&lost);
        c.restore();
        ASSERT_TRUE(ended);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        // MessageToQt turns the dialog text into a QString; it must give the path as the file
        // system names it.
        EXPECT_EQ(platform::MessageToQt(dialogs.shown[0].prompt).toStdString(), expected);
        // The installed library is unchanged in both cases.
        EXPECT_EQ(TempDir::read(install + "/libmovanta.so"), "library 1.0.0");
    }
}

// An upgrade run in a child process that ends at once, as a kill would (no destructor or
// clean-up runs), when it reaches its k-th step; the steps it reached, and how it ended.
struct CutRun {
    // -1 until the child is waited for.
    int status = -1;
    // Each line the child wrote: a step, then the file name when there is one.
    std::vector<std::string> steps;
};

// Runs a whole upgrade in a forked child that stops when it reaches its k-th installation step;
// the test reads the steps through a pipe.
CutRun RunKilledAtStep(const upgrader::UpgraderConfig& config, int k) {
    CutRun run;
    int fds[2];
    // If no pipe can be made, run comes back with status -1 and no steps.
    if (::pipe(fds) != 0) return run;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        int reached = 0;
        // The hook is set in the child only, so the test process keeps its own.
        upgrader::Installation::SetStepHook([&](std::string_view step, std::string_view name) {
            const std::string line = std::string(step) + (name.empty() ? "" : " " + std::string(name)) + "\n";
            // The line is written before the child may stop, so the last step reached is never
            // lost.
            platform::WriteAll(fds[1], line.data(), line.size());
            // _exit runs no destructor or clean-up, as a kill would not.
            if (++reached == k) ::_exit(99);
        });
        int code = 0;
        try {
            RecordingView view;
            upgrader::Upgrader flow(view, config);
            flow.FormLoad();
            flow.CmdUpdateClick();
        } catch (const platform::ProgramEnded& e) {
            // 10 plus the exitCode for a program that ends; 30 for any other exception; 0 when the
            // upgrade ran through.
            code = 10 + e.exitCode;
        } catch (...) {
            code = 30;
        }
        ::_exit(code);
    }
    ::close(fds[1]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
        // A read cut off by a signal is tried again.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        text.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    // Waits only if the fork worked.
    if (pid > 0) ::waitpid(pid, &run.status, 0);
    // Splits the text at each newline; text after the last newline is dropped.
    for (size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
        run.steps.push_back(text.substr(at, end - at));
    return run;
}

// Each step of an upgrade is cut in turn, and the next run must end with the installation an uncut
// upgrade leaves.
TEST_F(UpgradeFlow, AnUpgradeKilledAtAnyStepCompletesOnTheNextRun) {
    const std::string client = "\x7f" "ELF client 1.1.0 " + std::string(5000, 'c');
    // The same release for the uncut run and for every cut one.
    auto publish = [&] {
        db->AddRelease(2, "1.1.0");
        Publish(2, "MovantaClient", client);
        Publish(2, "libmovanta.so", "library 1.1.0");
        Publish(2, "tool.sh", "#!/bin/sh\necho new tool\n");
        Publish(2, "Movanta Client Upgrader", "\x7f" "ELF upgrader 1.1.0");
    };
    // The installation that an upgrade run through leaves.
    publish();
    ASSERT_FALSE(Run()) << (dialogs.shown.empty() ? "" : dialogs.shown[0].prompt);
    // The installation an upgrade run through leaves, the reference for every cut.
    const auto complete = Snapshot(install);
    // Nothing of the replacement stays; the kept release list beside the new upgrader does.
    for (const auto& [name, entry] : complete)
        EXPECT_THAT(name, Not(AnyOf(HasSubstr(".upgrade-new"), HasSubstr(".upgrade-old"), HasSubstr(".upgrade-journal"))))
            << entry;
    // The kept list is in "upgrades" after a complete upgrade.
    EXPECT_TRUE(complete.count("upgrades/.upgrade-list"));
    ASSERT_EQ(TempDir::read(install + "/MovantaClient"), client);

    // k = 1, 2, 3, … : each pass starts from a fresh fixture and cuts the child at its k-th step.
    for (int k = 1;; ++k) {
        ASSERT_LT(k, 100) << "the upgrade never ran through";
        TearDown();
        dialogs.shown.clear();
        SetUp();
        publish();
        const CutRun cut = RunKilledAtStep(overrides, k);
        ASSERT_TRUE(WIFEXITED(cut.status)) << cut.status;
        // 0 comes only when no exception ended the child, so it reached fewer than k steps.
        if (WEXITSTATUS(cut.status) == 0) {
            // No k-th step: the upgrade ran through in the child.
            EXPECT_GT(k, 10);
            EXPECT_EQ(Snapshot(install), complete);
            EXPECT_EQ(Setting("Current Version"), "1.1.0");
            break;
        }
        // 99 is the code the step hook exits with.
        ASSERT_EQ(WEXITSTATUS(cut.status), 99);
        ASSERT_EQ(cut.steps.size(), static_cast<size_t>(k));
        SCOPED_TRACE("killed at " + cut.steps.back());
        // Once the child has reached "version saved", the next run is to finish the release, not
        // undo it.
        const bool recorded = std::find(cut.steps.begin(), cut.steps.end(), "version saved") != cut.steps.end();
        EXPECT_EQ(Setting("Current Version"), recorded ? "1.1.0" : "1.0.0");

        // The next run finishes the recorded release, or undoes the cut-off one and fetches it again.
        const int fetched = host->Count("/downloads/upgrades/MovantaClient");
        // A fresh view, so the step text is the next run's own.
        view = RecordingView();
        ASSERT_FALSE(Run()) << (dialogs.shown.empty() ? "" : dialogs.shown[0].prompt);
        EXPECT_TRUE(dialogs.shown.empty());
        EXPECT_EQ(Snapshot(install), complete);
        EXPECT_EQ(Setting("Current Version"), "1.1.0");
        // A recorded release is finished without a download; an undone one fetches the client once
        // more.
        EXPECT_EQ(host->Count("/downloads/upgrades/MovantaClient") - fetched, recorded ? 0 : 1);
        EXPECT_EQ(view.stepText, recorded ? "  No Upgrade Necessary" : "    Upgrade Complete");
    }
}

// What a killed run left and the next run cannot finish or undo stops it at its start.
TEST_F(UpgradeFlow, AnUnfinishedUpgradeThatCannotBeUndoneIsReportedAtLoad) {
    // The journal file in the install folder.
    const std::string journal = install + "/" + upgrader::Installation::kJournalName;
    struct Case {
        const char* name;
        std::string journal;
        bool folderInTheWay;
        std::string message;
    };
    for (const Case& c :
         {Case{"a journal that cannot be read", "Movanta Client upgrade journal 1\nRelease 1.1.0\nReplace /etc/passwd\n", false,
               "Error 75 (Path/File access error: the journal " + journal +
                   " of an upgrade that did not finish cannot be used (line 3 names no plain file); nothing was "
                   "changed) in procedure Form_Load of Form frmMain Line: 170\r\n\r\nYou can always download the "
                   "latest complete install at: https://www.movanta.example/"},
          Case{"a file that cannot be put back",
               "Movanta Client upgrade journal 1\nRelease 1.1.0\nReplace libmovanta.so\nReplace MovantaClient\n", true,
               "Error 75 (Path/File access error: the upgrade to release 1.1.0 that did not finish could not be undone) "
               "in procedure Form_Load of Form frmMain Line: 170\r\n\r\nThese files of the installation could not be "
               "put back as they were: MovantaClient (Path/File access error).\r\n\r\nYou can always download the "
               "latest complete install at: https://www.movanta.example/"}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        dialogs.shown.clear();
        SetUp();
        // The journal is written with mode 0600.
        WriteFile(journal, c.journal, 0600);
        if (c.folderInTheWay) {
            ASSERT_EQ(::rename((install + "/MovantaClient").c_str(),
                               (install + "/" + upgrader::Installation::OldName("MovantaClient")).c_str()),
                      0);
            QDir().mkpath(QString::fromStdString(install + "/MovantaClient/inside"));
        }
        // The arranged state, journal included.
        const auto arranged = Snapshot(install);
        up = std::make_unique<upgrader::Upgrader>(view, overrides);
        // FormLoad ends the program before any request.
        EXPECT_THROW(up->FormLoad(), platform::ProgramEnded);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].prompt, c.message);
        // The installation is exactly as arranged.
        EXPECT_EQ(Snapshot(install), arranged);  // the journal stays for the next try
        EXPECT_EQ(host->Requests().size(), 0u);
        // Clears the folder made in the second case; in the first there is none to remove.
        QDir(QString::fromStdString(install + "/MovantaClient")).removeRecursively();
    }
}

// An install folder whose path cannot be followed stops the upgrader at its start with the
// reason it cannot be reached, and nothing is read or changed by that path. As many links
// as the system follows in one path still lead to it, and its journal is dealt with there.
TEST_F(UpgradeFlow, AnInstallFolderThatCannotBeReachedIsReportedAtLoadWithTheCause) {
    const std::string loop = dir.str() + "/loop";
    // Two links that point at each other.
    ASSERT_EQ(::symlink("round", loop.c_str()), 0);
    ASSERT_EQ(::symlink("loop", (dir.str() + "/round").c_str()), 0);
    // link0 -> link1 -> ... -> link40 -> the install folder
    const auto link = [&](int i) { return dir.str() + "/link" + std::to_string(i); };
    // link0 to link40, each pointing to the next, with link40 pointing at the install folder:
    // link0 takes 41 links, link1 takes 40.
    for (int i = 0; i <= 40; ++i) ASSERT_EQ(::symlink((i == 40 ? install : link(i + 1)).c_str(), link(i).c_str()), 0);
    // A name of 300 characters.
    const std::string longName = dir.str() + "/" + std::string(300, 'x');
    struct Case {
        const char* name;
        std::string named;
        // The cause in the message; empty when the folder is reached.
        std::string cause;  // empty: the installation is reached
    };
    const std::vector<Case> cases = {
        {"a loop of links", loop, "a loop of links at " + loop},
        {"41 links", link(0), "more than 40 links on the way"},
        {"40 links", link(1), ""},
        {"a file where a folder should be", install + "/MovantaClient/install",
         install + "/MovantaClient is a file where a folder should be"},
        {"a path too long", longName + "/install", "the path is too long"},
    };
    // One snapshot for every case: none of them changes the installation.
    const auto arranged = Snapshot(install);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.shown.clear();
        // Each case names the install folder by a different path.
        platform::SaveSetting("MovantaClient", "App Settings", "Install Directory", c.named);
        up = std::make_unique<upgrader::Upgrader>(view, overrides);
        if (c.cause.empty()) {
            // A cut-off upgrade of the installed release: finished by the folder the links lead to.
            WriteFile(install + "/" + upgrader::Installation::kJournalName, "Movanta Client upgrade journal 1\nRelease 1.0.0\n",
                      0600);
            EXPECT_NO_THROW(up->FormLoad());
            EXPECT_TRUE(dialogs.shown.empty());
        } else {
            EXPECT_THROW(up->FormLoad(), platform::ProgramEnded);
            ASSERT_EQ(dialogs.shown.size(), 1u);
            EXPECT_EQ(dialogs.shown[0].prompt,
                      "Error 75 (Path/File access error: the install folder " + c.named + " cannot be reached (" + c.cause +
                          "); nothing was changed) in procedure Form_Load of Form frmMain Line: 170\r\n\r\nYou can "
                          "always download the latest complete install at: https://www.movanta.example/");
        }
        EXPECT_EQ(Snapshot(install), arranged);
    }
    // No case asked the host for anything.
    EXPECT_EQ(host->Requests().size(), 0u);
    // The client's clean-up at its start leaves a way it cannot follow alone and says why,
    // as it does a way open to others; only the install folder itself missing holds nothing.
    const std::string absent = dir.str() + "/absent";
    // RemoveLeftovers returns the messages it has to give, one per way it could not follow.
    EXPECT_THAT(upgrader::Installation::RemoveLeftovers(absent + "/install"),
                ElementsAre("What earlier upgrades left in " + absent + "/install stays there: the install folder cannot "
                            "be reached (" + absent + " does not exist)"));
    // For the install folder itself missing, no message.
    EXPECT_TRUE(upgrader::Installation::RemoveLeftovers(absent).empty());
}

// An install folder or "upgrades" folder that cannot be written ends the run with nothing changed.
TEST_F(UpgradeFlow, AnInstallFolderThatCannotBeWrittenIsLeftAsItWas) {
    db->AddRelease(2, "1.1.0");
    Publish(2, "libmovanta.so", "library 1.1.0");
    Publish(2, "MovantaClient", "\x7f" "ELF client 1.1.0");
    struct Case {
        const char* name;
        bool upgradesExists;
        unsigned installMode, upgradesMode;
    };
    // Asked once, before anything changes: where modes are not enforced, none of the
    // cases could show anything.
    {
        // The install folder is made read-only only for the probe, then given back its mode.
        chmod(install.c_str(), 0555);
        bool enforced;
        {
            ObeyFileModes obey;
            enforced = ObeyFileModes::Unwritable(install);
        }
        chmod(install.c_str(), 0755);
        // Where writes still succeed, as for root, each case would pass without showing anything,
        // so the test is skipped.
        if (!enforced) GTEST_SKIP() << "file modes are not enforced here";
    }
    // Three cases: no "upgrades" and a read-only install folder, a read-only "upgrades", and a
    // read-only install folder with "upgrades" writable.
    for (Case c : {Case{"no upgrades folder can be made", false, 0555, 0},
                   Case{"upgrades folder read-only", true, 0755, 0555},
                   Case{"installed files cannot be replaced", true, 0555, 0755}}) {
        SCOPED_TRACE(c.name);
        // However the case ends, the folders get their modes back.
        const ModesRestored restored{install, Upgrades()};
        dialogs.shown.clear();
        // Each case builds its own "upgrades", or none.
        QDir(QString::fromStdString(Upgrades())).removeRecursively();
        if (c.upgradesExists) {
            QDir().mkpath(QString::fromStdString(Upgrades()));
            chmod(Upgrades().c_str(), c.upgradesMode);
        }
        chmod(install.c_str(), c.installMode);
        bool ended;
        {
            ObeyFileModes obey;
            // Checks the folder that matters really is unwritable before the run.
            ASSERT_TRUE(ObeyFileModes::Unwritable(c.upgradesExists && c.upgradesMode == 0555 ? Upgrades() : install));
            ended = Run();
        }
        ASSERT_TRUE(ended);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        const auto& shown = dialogs.shown[0];
        // A read-only "upgrades" gives the permission dialog with an exclamation style.
        if (c.upgradesExists && c.upgradesMode == 0555) {
            EXPECT_EQ(shown.style, platform::vbExclamation);
            EXPECT_EQ(shown.prompt,
                      "You do not have appropriate permissions to download and install files to this location.\r\n\r\n"
                      "Ask your system administrator for write access to the folder " +
                          install + ".\r\n\r\nYou can always download the latest complete install at: "
                                    "https://www.movanta.example/");
        } else if (!c.upgradesExists) {
            // No "upgrades" folder can be made in a read-only install folder.
            EXPECT_EQ(shown.prompt, "Error 75 (Path/File access error: " + Upgrades() +
                                        ") in procedure cmdUpdate_Click of Form frmMain Line: 570");
        } else {
            // The journal is the first file the upgrade writes into the install folder.
            EXPECT_EQ(shown.prompt,
                      "Error 70 (Permission denied: .upgrade-journal) in procedure cmdUpdate_Click of Form frmMain Line: 620");
        }
        // Modes come back first so the snapshot can read the folders.
        restored.Now();
        auto after = Snapshot(install);
        after.erase("upgrades");
        // "upgrades" is left out of both snapshots, since the cases make or remove it.
        before.erase("upgrades");
        EXPECT_EQ(after, before);
        EXPECT_EQ(Setting("Current Version"), "1.0.0");
    }
}

// The server text is taken as the database server only when it is a plain host name of at most 30
// characters.
TEST_F(UpgradeFlow, ServerTextNamesTheDatabaseServerOnlyAsAHost) {
    db->AddRelease(2, "1.1.0");
    // Already up to date, so each run only reads the server text.
    platform::SaveSetting("MovantaClient", "App Settings", "Current Version", "1.1.0");
    struct Case {
        std::string text, server;
    };
    // 30 characters: 10 + 1 + 10 + 1 + 4 + 1 + 3.
    const std::string thirty = "abcdefghij.klmnopqrst.uvwx.yz1";
    // 31 characters, empty text and a text with ";" take the default server; "host:1433" is given
    // with a comma before the port.
    for (const Case& c : {Case{thirty, thirty}, Case{thirty + "2", "db.default.example"},
                          Case{"", "db.default.example"}, Case{"db.example;Uid=sa", "db.default.example"},
                          Case{"db.example:1433", "db.example,1433"}}) {
        SCOPED_TRACE(c.text);
        // Each case replaces the server text on the host.
        host->Put("/downloads/server.txt", c.text);
        ASSERT_FALSE(Run()) << (dialogs.shown.empty() ? "" : dialogs.shown[0].prompt);
        EXPECT_EQ(up->DatabaseServer(), c.server);
    }
}

// Four failures in turn on one fixture; each part sets back what it changed in overrides.
TEST_F(UpgradeFlow, ServiceAndDatabaseFaultsEndWithTheirMessage) {
    // No server text: the upgrade cannot find its database.
    host->Put("/downloads/server.txt", "gone", 404);
    ASSERT_TRUE(Run());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt,
              "Error -2147220504 (/downloads/server.txt could not be fetched: the server answered HTTP 404) in "
              "procedure cmdUpdate_Click of Form frmMain Line: 60");

    // A host whose certificate is not trusted is not talked to.
    dialogs.shown.clear();
    host->Put("/downloads/server.txt", "127.0.0.1");
    // A CA file that does not exist, so no certificate is trusted.
    overrides.caFile = dir.str() + "/no-such-ca.pem";
    ASSERT_TRUE(Run());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_THAT(dialogs.shown[0].prompt, StartsWith("Error -2147220504 (/downloads/server.txt could not be fetched: "));
    EXPECT_EQ(host->Count("/downloads/server.txt"), 1);  // only the first, trusted request arrived
    // The fixture's CA file is set back for the next parts.
    overrides.caFile = TestKeys::Get().certFile;

    // Without the publisher's key nothing can be checked, so nothing is fetched.
    dialogs.shown.clear();
    db->AddRelease(2, "1.1.0");
    Publish(2, "libmovanta.so", "library 1.1.0");
    // An empty key.
    overrides.publicKey = "";
    ASSERT_TRUE(Run());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt,
              "Error -2147220503 (No valid public key is configured to check the upgrade files (UpgradePublicKey)) in "
              "procedure cmdUpdate_Click of Form frmMain Line: 430");
    // libmovanta.so was not asked for.
    EXPECT_EQ(host->Count("/downloads/upgrades/libmovanta.so"), 0);
    overrides.publicKey = TestKeys::Get().publicKeyBase64;

    // A database that cannot be opened; its password never shows.
    dialogs.shown.clear();
    host->Put("/downloads/server.txt", "127.0.0.1");
    // A database path in a folder that does not exist.
    overrides.db.database = dir.str() + "/missing/folder/releases.db";
    ASSERT_TRUE(Run());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_THAT(dialogs.shown[0].prompt, StartsWith("Error -2147467259 (The release database could not be opened"));
    EXPECT_THAT(dialogs.shown[0].prompt, HasSubstr("in procedure cmdUpdate_Click of Form frmMain Line: 160"));
    EXPECT_THAT(dialogs.shown[0].prompt, Not(HasSubstr("pw-Secret-123")));
    // Nothing was installed in any of the four parts.
    EXPECT_EQ(Snapshot(install), before);
}

// Each host the loopback rule takes for this computer is reached past every proxy the
// environment names; plain http to any other host is refused before anything is asked.
TEST_F(UpgradeFlow, LoopbackHostsAreReachedPastAnyProxyAndPlainHttpGoesNowhereElse) {
    // The proxy records each request it gets, and the environment names it while proxied lives.
    ProxyStandIn proxy;
    ProxiedEnvironment proxied(proxy);
    for (const char* address : {"127.0.0.1", "127.0.0.2"}) {
        SCOPED_TRACE(address);
        TearDown();
        dialogs.shown.clear();
        SetUp();
        host = std::make_unique<UpgradeHost>(0, 120, address);
        host->Put("/downloads/server.txt", "127.0.0.1");
        overrides.websiteHost = host->Host();
        db->AddRelease(2, "1.1.0");
        Publish(2, "libmovanta.so", "library 1.1.0");
        ASSERT_FALSE(Run()) << (dialogs.shown.empty() ? "" : dialogs.shown[0].prompt);
        EXPECT_EQ(TempDir::read(install + "/libmovanta.so"), "library 1.1.0");
        EXPECT_EQ(Setting("Current Version"), "1.1.0");
    }
    // A host elsewhere over plain http: asked nothing, not even through the proxy.
    TearDown();
    dialogs.shown.clear();
    SetUp();
    db->AddRelease(2, "1.1.0");
    Publish(2, "libmovanta.so", "library 1.1.0");
    // Plain http to a host name that is not on this computer.
    overrides.downloadScheme = "http";
    overrides.websiteHost = "www.movanta.example";
    ASSERT_TRUE(Run());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt,
              "Error -2147220504 (/downloads/server.txt could not be fetched: plain http goes only to a host on this "
              "computer, not to www.movanta.example) in procedure cmdUpdate_Click of Form frmMain Line: 60");
    EXPECT_EQ(Snapshot(install), before);
    // Any request the proxy saw makes the test fail.
    for (const auto& r : proxy.Requests()) ADD_FAILURE() << "through the proxy: " << r;
}

// Time-outs of zero or less take the defaults 15, 60, 60, 1800 and 10 s; a positive value is taken
// as configured.
TEST(UpgraderConfiguration, TimeOutsOfZeroOrLessTakeTheDefaults) {
    struct Case {
        const char* configured;
        long connect, request, stall, transfer, db;
    };
    for (Case c : {Case{"0", 15, 60, 60, 1800, 10}, Case{"-5", 15, 60, 60, 1800, 10}, Case{"7", 7, 7, 7, 7, 7}}) {
        SCOPED_TRACE(c.configured);
        for (const char* k : {"ConnectTimeoutSeconds", "RequestTimeoutSeconds", "UpgradeStallTimeoutSeconds",
                              "UpgradeTransferTimeoutSeconds", "UpgradeDbTimeoutSeconds"})
            platform::Config::SetForTesting(k, c.configured);
        const upgrader::UpgraderConfig u = upgrader::UpgraderConfig::FromConfiguration();
        // Reload comes after the configuration is read, so the testing values do not stay for
        // later tests.
        platform::Config::Reload();
        EXPECT_EQ(u.connectTimeoutSeconds, c.connect);
        EXPECT_EQ(u.requestTimeoutSeconds, c.request);
        EXPECT_EQ(u.stallTimeoutSeconds, c.stall);
        EXPECT_EQ(u.transferTimeoutSeconds, c.transfer);
        EXPECT_EQ(u.dbTimeoutSeconds, c.db);
    }
}

// The close box clicked at the first progress report: the program ends and nothing is installed.
TEST_F(UpgradeFlow, ClosingTheWindowDuringTheDownloadEndsWithNothingReplaced) {
    db->AddRelease(2, "1.1.0");
    Publish(2, "libmovanta.so", "library 1.1.0");
    Publish(2, "MovantaClient", "\x7f" "ELF client 1.1.0");
    struct CancellingView : ClosingView {
        void SetProgressValue(int p) override {
            // The value is recorded before the cancel.
            RecordingView::SetProgressValue(p);
            flow->RequestCancel();  // the close box, clicked while the first block arrives
        }
    } cancelling;
    ExpectClosingEndsWithNothingReplaced(cancelling);
}

// The close box clicked as the last file's final progress is shown still ends the program with
// nothing replaced.
TEST_F(UpgradeFlow, ClosingTheWindowAsTheLastDownloadEndsStillEndsTheProgram) {
    db->AddRelease(2, "1.1.0");
    Publish(2, "libmovanta.so", "library 1.1.0");
    // The close box, clicked while the last file's final progress is shown (the one
    // progress text that repeats the one before it).
    struct CancellingView : ClosingView {
        void SetDownloadedText(const std::string& t) override {
            // Compared before the text is recorded, so back() is the text shown before this one.
            if (!downloadedTexts.empty() && downloadedTexts.back() == t) flow->RequestCancel();
            RecordingView::SetDownloadedText(t);
        }
    } cancelling;
    ExpectClosingEndsWithNothingReplaced(cancelling);
    // Cancelled, so closing must not restart the client.
    EXPECT_FALSE(up->RestartClient());
}

// A successful upgrade whose client cannot be started shows a message naming the client's path.
TEST_F(UpgradeFlow, ARestartThatFailsIsReported) {
    db->AddRelease(2, "1.1.0");
    Publish(2, "libmovanta.so", "library 1.1.0");
    ASSERT_FALSE(Run());
    // The recorded shell now reports a failed start.
    shell.startSucceeds = false;
    EXPECT_TRUE(Close());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt, "The Movanta Client could not be started from " + install + "/MovantaClient.");
}

// Three ways to find the install folder at load: the default, the folder of a file the user picks,
// and none when the user cancels.
TEST_F(UpgradeFlow, InstallDirectoryIsFoundAtStart) {
    platform::DeleteSetting("MovantaClient", "App Settings", "Install Directory");
    // The default folder exists: taken and saved without a dialog.
    overrides.defaultInstallDirectory = install;
    up = std::make_unique<upgrader::Upgrader>(view, overrides);
    up->FormLoad();
    EXPECT_EQ(up->InstallDirectory(), install);
    EXPECT_EQ(Setting("Install Directory"), install);
    EXPECT_TRUE(dialogs.fileRequests.empty());

    // No default folder: the user shows the client.
    platform::DeleteSetting("MovantaClient", "App Settings", "Install Directory");
    overrides.defaultInstallDirectory = dir.str() + "/nowhere";
    // ChoosePath gives the path the next file dialog answers with.
    dialogs.ChoosePath(install + "/MovantaClient");
    up = std::make_unique<upgrader::Upgrader>(view, overrides);
    up->FormLoad();
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(dialogs.fileRequests[0].title, "Select MovantaClient Executable");
    EXPECT_EQ(dialogs.fileRequests[0].filter, "Movnta Client (MovantaClient)|MovantaClient");
    // The folder of the chosen file becomes the install folder.
    EXPECT_EQ(up->InstallDirectory(), install);
    EXPECT_EQ(Setting("Install Directory"), install);

    // Cancelled: the user can only close, and closing starts nothing.
    platform::DeleteSetting("MovantaClient", "App Settings", "Install Directory");
    // A new view, since the state checked is the one this load gives.
    RecordingView fresh;
    // No path is given to the file dialog now, so it is cancelled.
    up = std::make_unique<upgrader::Upgrader>(fresh, overrides);
    up->FormLoad();
    EXPECT_EQ(fresh.stepText, "You must select the correct file");
    EXPECT_TRUE(fresh.stepVisible);
    EXPECT_FALSE(fresh.updateVisible);
    EXPECT_TRUE(fresh.closeVisible);
    // "<missing>" is what Setting gives for a key that is not there.
    EXPECT_EQ(Setting("Install Directory"), "<missing>");
    EXPECT_TRUE(Close());
    EXPECT_TRUE(shell.started.empty());
}

}  // namespace
}  // namespace movanta::test
