// The upgrader's parts on their own: name and host checks, the connection string, the
// signature check, the signed release list, the staged replacement of installed files,
// its journal and the recovery of a killed upgrade, and the release queries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <functional>
#include <limits>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "UpgradeTestKit.h"
#include "common/Error.h"
#include "tests/support/TempDir.h"
#include "upgrader/Installation.h"
#include "upgrader/ReleaseDb.h"
#include "upgrader/ReleaseList.h"
#include "upgrader/Signature.h"
#include "upgrader/UpgraderUtil.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace upgrader {
namespace {

// FindLast returns the 1-based position of the last match that begins at or after start, or 0 when
// there is none. In "abcabc" the last "bc" begins at 5, so a start of 5 still finds it and a start
// of 6 finds nothing. Matching is case-sensitive, so "x" is not found in "aXa".
TEST(UpgraderParts, FindLastCountsFromOneAndReturnsZeroWhenAbsent) {
    struct Case {
        const char* source;
        const char* target;
        int start, expected;
    };
    // Worked case: in "/opt/movanta/MovantaClient" the slashes sit at positions 1, 5 and 13, so
    // the last one is at 13. An empty source yields 0 rather than failing.
    for (Case c : {Case{"/opt/movanta/MovantaClient", "/", 1, 13}, Case{"abcabc", "bc", 1, 5}, Case{"abcabc", "bc", 5, 5},
                   Case{"abcabc", "bc", 6, 0}, Case{"abc", "x", 1, 0}, Case{"", "/", 1, 0}, Case{"aXa", "x", 1, 0}}) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(FindLast(c.source, c.target, c.start), c.expected);
    }
}

// PathExists is true for both a file and a folder, and false for a missing name and for the empty
// path.
TEST(UpgraderParts, PathExistsForFilesAndFoldersOnly) {
    movanta::test::TempDir dir;
    std::string f = dir.write("f", "x");
    EXPECT_TRUE(PathExists(f));
    EXPECT_TRUE(PathExists(dir.str()));
    EXPECT_FALSE(PathExists(dir.fileStr("missing")));
    EXPECT_FALSE(PathExists(""));
}

// IsPlainFileName accepts spaces, inner and leading dots and non-ASCII bytes. It refuses empty,
// "." and "..", any slash, backslash or colon, and any NUL or line feed.
TEST(UpgraderParts, OnlyPlainFileNamesAreAccepted) {
    for (std::string ok : {"MovantaClient", "Movanta Client Upgrader", "libmovanta.so.1", ".hidden", "a..b", "\xe9t\xe9.txt"})
        EXPECT_TRUE(IsPlainFileName(ok)) << ok;
    // The NUL case is built with an explicit length of 3. Built from a plain C string it would end
    // at the NUL and become just "a", which is accepted.
    for (std::string bad : {std::string(""), std::string("."), std::string(".."), std::string("../x"), std::string("a/b"),
                            std::string("a\\b"), std::string("c:x"), std::string("a\0b", 3), std::string("a\nb")})
        EXPECT_FALSE(IsPlainFileName(bad)) << bad;
}

// ServerFromText returns a host, or "host,port" with the colon turned into the comma form used in
// the connection string. For anything else it returns the given default unchanged.
TEST(UpgraderParts, ServerTextIsTakenOnlyAsAHostWithAnOptionalPort) {
    const std::string d = "default";
    struct Case {
        std::string text, expected;
    };
    // A host of 30 characters is the longest kept; one more character falls back to the default.
    const std::string thirty(30, 'a');
    // Among the refusals: ports 0 and 65536, which lie outside 1..65535, a second colon, a leading
    // space or hyphen, an empty label, line ends, semicolons and braces, which carry meaning in a
    // connection string, and an embedded NUL. A bracketed IPv6 address keeps its brackets:
    // "[::1]:1433" becomes "[::1],1433".
    for (const Case& c : {Case{"db.example.com", "db.example.com"}, Case{"10.1.2.3", "10.1.2.3"},
                          Case{"db:1433", "db,1433"}, Case{"db,1433", "db,1433"}, Case{"[::1]:1433", "[::1],1433"},
                          Case{thirty, thirty}, Case{thirty + "a", d}, Case{"", d}, Case{"db.example\r\n", d},
                          Case{" db", d}, Case{"db;Uid=sa;Pwd=x", d}, Case{"db}{", d}, Case{"db:0", d},
                          Case{"db:65536", d}, Case{"db:1:2", d}, Case{"-db", d}, Case{"db..x", d},
                          Case{std::string("db\0x", 4), d}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ServerFromText(c.text, d), c.expected);
    }
}

// The password "p;w}d" holds both ';' and '}', so it is wrapped in braces with the inner '}'
// doubled: "{p;w}}d}". The plain Server, Uid and Database values stay bare, and the trailing
// options text is appended as given.
TEST(UpgraderParts, ConnectionStringBracesValuesAndKeepsNoSecurityInformation) {
    DbSettings s{"FreeTDS", "db,1433", "mvClient", "p;w}d", "movanta", "TDS_Version=7.4"};
    EXPECT_EQ(ConnectionString(s),
              "DRIVER={FreeTDS};Server=db,1433;Uid=mvClient;Pwd={p;w}}d};Database=movanta;TDS_Version=7.4");
    // The form without password drops the Pwd key entirely rather than blanking its value.
    // Everything else matches the full string byte for byte.
    EXPECT_EQ(ConnectionStringWithoutPassword(s), "DRIVER={FreeTDS};Server=db,1433;Uid=mvClient;Database=movanta;TDS_Version=7.4");
    EXPECT_THAT(ConnectionString(s), Not(HasSubstr("PersistSecurityInfo")));
    // OdbcValue also braces a value with a leading space or an '=', characters that would
    // otherwise change how the pair is read.
    EXPECT_EQ(OdbcValue(" lead"), "{ lead}");
    EXPECT_EQ(OdbcValue("a=b"), "{a=b}");
}

// ProgressPercent treats an empty total as complete, never returns more than 100, and rounds down.
TEST(UpgraderParts, ProgressIsCappedAndFullForAnEmptyTotal) {
    EXPECT_EQ(ProgressPercent(0, 0), 100);
    EXPECT_EQ(ProgressPercent(0, 10), 0);
    EXPECT_EQ(ProgressPercent(5, 10), 50);
    EXPECT_EQ(ProgressPercent(20, 10), 100);  // more than listed: the bar stops at 100
    // 4999999999 of 5000000000 is 99.99999998%, which rounds down to 99, so the bar reaches 100
    // only when every byte is done. Both operands lie beyond 32 bits, so this also checks that the
    // sum does not wrap.
    EXPECT_EQ(ProgressPercent(4999999999LL, 5000000000LL), 99);
}

// VerifyFileSignature reads the file and checks the detached signature against the parsed
// publisher key. It fails for another key's signature, a signature of different bytes, a malformed
// signature and a missing file.
TEST(UpgraderParts, SignaturesVerifyOnlyWithThePublishersKeyAndUnchangedBytes) {
    const auto& keys = movanta::test::TestKeys::Get();
    movanta::test::TempDir dir;
    const std::string body = "release file body";
    std::string path = dir.write("f", body);
    // The same key is given once as bare base64 and once as PEM; both must parse and verify alike.
    for (const std::string& text : {keys.publicKeyBase64, keys.publicKeyPem}) {
        auto key = PublicKey::Parse(text);
        ASSERT_TRUE(key);
        std::string why;
        EXPECT_TRUE(VerifyFileSignature(path, keys.Sign(body), *key, &why)) << why;
        EXPECT_FALSE(VerifyFileSignature(path, keys.SignWithOtherKey(body), *key, &why));
        // Each failing call rewrites why. This check therefore sees the message from the other-key
        // call just before it.
        EXPECT_EQ(why, "its signature does not match the publisher's key");
        EXPECT_FALSE(VerifyFileSignature(path, keys.Sign(body + "x"), *key, &why));
        // "short" is not a signature of the right form at all, unlike the two well-formed but
        // wrong signatures above.
        EXPECT_FALSE(VerifyFileSignature(path, "short", *key, &why));
        EXPECT_FALSE(VerifyFileSignature(dir.fileStr("missing"), keys.Sign(body), *key, &why));
    }
    std::string empty = dir.write("empty", "");
    // An empty file verifies against a signature of the empty string, and a null why pointer is
    // accepted.
    EXPECT_TRUE(VerifyFileSignature(empty, keys.Sign(""), *PublicKey::Parse(keys.publicKeyBase64), nullptr));
    // No key, a garbled key, or a key of another kind (the TLS certificate's EC key) is no key.
    EXPECT_FALSE(PublicKey::Parse(""));
    EXPECT_FALSE(PublicKey::Parse("not base64 at all"));
    EXPECT_FALSE(PublicKey::Parse(movanta::test::TempDir::read(keys.certFile)));
}

// A good list of two files, the second name with spaces in it.
const std::string kHashA(64, 'a');
// The same digest the Sha256 test expects for "abc", so the list holds one genuine value.
const std::string kHashB = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// The format is a header line, one "Release" line and "File <size> <SHA-256> <name>" lines, each
// ending in a line feed. The name is the rest of the line, so it may hold spaces, and a size of 0
// is allowed.
const std::string kGoodList = "Movanta Client release list 1\nRelease 1.1.0\nFile 10017 " + kHashA +
                              " MovantaClient\nFile 0 " + kHashB + " Movanta Client Upgrader\n";

// Find looks names up case-sensitively. ReleaseListText must reproduce the parsed text exactly,
// which ties parser and formatter to one format.
TEST(UpgraderParts, ReleaseListsParseOnlyTheirOwnFormat) {
    std::string why;
    auto good = ParseReleaseList(kGoodList, &why);
    ASSERT_TRUE(good) << why;
    EXPECT_EQ(good->release, "1.1.0");
    ASSERT_EQ(good->files.size(), 2u);
    ASSERT_TRUE(good->Find("Movanta Client Upgrader"));
    EXPECT_EQ(good->Find("Movanta Client Upgrader")->size, 0);
    EXPECT_EQ(good->Find("MovantaClient")->size, 10017);
    EXPECT_EQ(good->Find("MovantaClient")->sha256, kHashA);
    EXPECT_FALSE(good->Find("movantaclient"));
    // The one formatter writes the same bytes back.
    EXPECT_EQ(ReleaseListText(good->release, good->files), kGoodList);
    // Release after the files, and a largest size.
    const std::string late = "Movanta Client release list 1\nFile 9223372036854775807 " + kHashA + " big\nRelease 2\n";
    // The Release line may follow the file lines, and the largest int64 value,
    // 9223372036854775807, is still a valid size.
    ASSERT_TRUE(ParseReleaseList(late, &why)) << why;
    EXPECT_EQ(ParseReleaseList(late, &why)->files[0].size, std::numeric_limits<int64_t>::max());

    const std::string head = "Movanta Client release list 1\nRelease 1.1.0\n";
    // Builds one file line from its three fields, so each bad case varies just one of them.
    auto file = [](const std::string& size, const std::string& hash, const std::string& name) {
        return "File " + size + " " + hash + " " + name + "\n";
    };
    struct Case {
        std::string text, why;
    };
    for (const Case& c : {
             Case{kGoodList.substr(0, kGoodList.size() - 1), "it does not end with a line feed"},
             Case{"Movanta Client release list 1\r\nRelease 1.1.0\r\n", "its first line is not \"Movanta Client release list 1\""},
             Case{head + file("1", kHashA, "a\r"), "it holds a carriage return"},
             Case{"", "its first line is not \"Movanta Client release list 1\""},
             Case{"Movanta Client release list 2\nRelease 1.1.0\n", "its first line is not \"Movanta Client release list 1\""},
             Case{head + file("1", kHashA, "a") + file("2", kHashB, "a"), "line 4 names \"a\" a second time"},
             Case{head + file("012", kHashA, "a"), "line 3 gives no valid size"},
             Case{head + file("-1", kHashA, "a"), "line 3 gives no valid size"},
             Case{head + file("+1", kHashA, "a"), "line 3 gives no valid size"},
             Case{head + file("9223372036854775808", kHashA, "a"), "line 3 gives no valid size"},
             Case{head + file("1", kHashA.substr(1), "a"), "line 3 gives no SHA-256 of 64 lowercase hex digits"},
             Case{head + file("1", std::string(64, 'A'), "a"), "line 3 gives no SHA-256 of 64 lowercase hex digits"},
             Case{head + file("1", kHashA, "../x"), "line 3 names no plain file name"},
             Case{head + file("1", kHashA, ""), "line 3 names no plain file name"},
             Case{head + file("1", kHashA, ".upgrade-journal"), "line 3 names the upgrader's own file \".upgrade-journal\""},
             Case{head + "File 1 " + kHashA + "\n", "line 3 is not \"File <size> <SHA-256> <name>\""},
             Case{head + "Signed by the publisher\n", "line 3 is neither a release nor a file line"},
             Case{head + "\n", "line 3 is neither a release nor a file line"},
             Case{head + "Release 1.2.0\n", "line 3 names a second release"},
             Case{"Movanta Client release list 1\nRelease \n", "line 2 names no release"},
             Case{"Movanta Client release list 1\n" + file("1", kHashA, "a"), "it names no release"},
         }) {
        SCOPED_TRACE(c.text);
        // Cleared so the reason compared below can only come from this call, not from an earlier
        // case.
        why.clear();
        EXPECT_FALSE(ParseReleaseList(c.text, &why));
        EXPECT_EQ(why, c.why);
    }
}

// VerifyReleaseList needs both a signature over the exact bytes and a text that parses. On success
// it fills list, and the test checks that list formats back to the same bytes.
TEST(UpgraderParts, ReleaseListsVerifyOnlyWithThePublishersKeyAndUnchangedBytes) {
    const auto& keys = movanta::test::TestKeys::Get();
    const auto key = PublicKey::Parse(keys.publicKeyBase64);
    ASSERT_TRUE(key);
    ReleaseList list;
    std::string why;
    EXPECT_TRUE(VerifyReleaseList(kGoodList, keys.Sign(kGoodList), *key, &list, &why)) << why;
    EXPECT_EQ(list.release, "1.1.0");
    EXPECT_EQ(ReleaseListText(list.release, list.files), kGoodList);

    std::string flipped = kGoodList;
    // Turns the size 10017 into 20017. The result is still a well-formed list, so only the
    // signature can catch the change.
    flipped[flipped.find("10017")] = '2';
    EXPECT_FALSE(VerifyReleaseList(flipped, keys.Sign(kGoodList), *key, &list, &why));
    EXPECT_EQ(why, "its signature does not match the publisher's key");
    EXPECT_FALSE(VerifyReleaseList(kGoodList, keys.SignWithOtherKey(kGoodList), *key, &list, &why));
    EXPECT_EQ(why, "its signature does not match the publisher's key");
    EXPECT_FALSE(VerifyReleaseList(kGoodList, "short", *key, &list, &why));
    // A malformed signature gets its own reason, distinct from a well-formed signature made with
    // the wrong key.
    EXPECT_EQ(why, "its signature is not an Ed25519 signature");
    // Signed, yet no list.
    const std::string notAList = "release file body";
    // Here the signature is valid, yet the call still fails with the parser's reason. A signed
    // text is accepted only if it is also a release list.
    EXPECT_FALSE(VerifyReleaseList(notAList, keys.Sign(notAList), *key, &list, &why));
    EXPECT_EQ(why, "its first line is not \"Movanta Client release list 1\"");
}

// These are the standard SHA-256 digests of "abc" and of the empty string.
TEST(UpgraderParts, Sha256GivesTheKnownDigests) {
    EXPECT_EQ(Sha256::Of("abc"), kHashB);
    EXPECT_EQ(Sha256::Of(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    // In pieces, and of a file of several read blocks, the same as in one piece.
    const std::string big(200000, 'q');
    // Feeding 7 bytes and then the rest must give the same digest as one call over the whole
    // buffer. This checks that Add carries partial blocks between calls.
    Sha256 pieces;
    pieces.Add(big.data(), 7);
    pieces.Add(big.data() + 7, big.size() - 7);
    EXPECT_EQ(pieces.Hex(), Sha256::Of(big));
    movanta::test::TempDir dir;
    EXPECT_EQ(FileSha256(dir.write("big", big)), Sha256::Of(big));
    // A file that cannot be read yields an empty string, not a digest.
    EXPECT_EQ(FileSha256(dir.fileStr("missing")), "");
}

// IsOlderRelease compares the dot-separated parts as numbers, so 1.9.0 is older than 1.10.0 and
// 2.0.0 older than 10.0. Leading zeros do not count, and a missing part counts as zero: 1.1 equals
// 1.1.0 but is older than 1.1.1. Parts beyond 64 bits still compare correctly. An empty release, a
// part with letters or an empty part makes the answer false either way.
TEST(UpgraderParts, OlderReleasesCompareByTheirNumberedParts) {
    struct Case {
        const char *release, *than;
        bool older;
    };
    for (Case c : {Case{"1.9.0", "1.10.0", true}, Case{"1.10.0", "1.9.0", false}, Case{"1.1.0", "1.1.0", false},
                   Case{"1.1", "1.1.0", false}, Case{"1.1", "1.1.1", true}, Case{"01.2", "1.10", true},
                   Case{"2.0.0", "10.0", true}, Case{"99999999999999999999.0", "100000000000000000000", true},
                   Case{"1.1.0", "", false}, Case{"", "1.1.0", false}, Case{"1.1.0", "1.2.0-beta", false},
                   Case{"1..0", "2.0", false}}) {
        SCOPED_TRACE(std::string(c.release) + " < " + c.than);
        EXPECT_EQ(IsOlderRelease(c.release, c.than), c.older);
    }
}

// Each test gets an install folder holding prog ("old prog", 0750) and data ("old data", 0600). A
// staged folder beside it, not inside it, holds the new files handed to Replace.
class InstallationTest : public ::testing::Test {
protected:
    void SetUp() override {
        install = dir.str() + "/inst";
        QDir().mkpath(QString::fromStdString(install));
        QDir().mkpath(QString::fromStdString(dir.str() + "/staged"));
        put(install + "/prog", "old prog", 0750);
        put(install + "/data", "old data", 0600);
    }
    // The mode is set with chmod after writing because fopen creates the file under the process
    // umask. Only an explicit chmod gives the exact mode the tests compare against.
    static void put(const std::string& p, const std::string& b, unsigned mode) {
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
        ::chmod(p.c_str(), mode);
    }
    // Staged files are always 0644, so any other mode seen after Replace must come from the
    // installed file or from the file's kind.
    std::string stage(const std::string& name, const std::string& body) {
        std::string p = dir.str() + "/staged/" + name;
        put(p, body, 0644);
        return p;
    }
    // Keeps the permission bits plus setuid, setgid and sticky, dropping the file-type bits.
    static unsigned mode(const std::string& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 07777;
    }
    // Hidden entries are included so the journal, the lock and the kept originals, all dot-names,
    // show up. The order is unspecified, so tests compare with UnorderedElementsAre.
    std::vector<std::string> entries() const {
        auto l = QDir(QString::fromStdString(install)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        std::vector<std::string> v;
        for (auto& s : l) v.push_back(s.toStdString());
        return v;
    }
    movanta::test::TempDir dir;
    std::string install;
};

// Replaced files take the installed file's mode, 0750 and 0600, not the staged 0644. New files get
// 0644, or 0755 when the body starts like an ELF executable. After Commit no kept original or
// temporary remains beside them.
TEST_F(InstallationTest, CommitKeepsNewFilesWithTheOldModes) {
    Installation inst(install);
    inst.Replace("prog", stage("prog", "new prog"));
    inst.Replace("data", stage("data", "new data"));
    inst.Replace("fresh", stage("fresh", "plain text"));
    inst.Replace("fresh.bin", stage("fresh.bin", "\x7f" "ELF..."));
    inst.Commit();
    EXPECT_EQ(movanta::test::TempDir::read(install + "/prog"), "new prog");
    EXPECT_EQ(mode(install + "/prog"), 0750u);
    EXPECT_EQ(mode(install + "/data"), 0600u);
    EXPECT_EQ(mode(install + "/fresh"), 0644u);
    EXPECT_EQ(mode(install + "/fresh.bin"), 0755u);
    EXPECT_THAT(entries(), ::testing::UnorderedElementsAre("prog", "data", "fresh", "fresh.bin"));
}

TEST_F(InstallationTest, RollBackRestoresReplacedFilesAndRemovesNewOnes) {
    {
        Installation inst(install);
        inst.Replace("prog", stage("prog", "new prog"));
        inst.Replace("fresh", stage("fresh", "x"));
        // Replace throws when the staged file is missing; data is then never touched.
        EXPECT_THROW(inst.Replace("data", dir.str() + "/staged/missing"), VbError);
        // Leaving without Commit (as after any error) puts everything back.
    }
    // The destructor rolled back: prog has its old content and mode again, fresh is gone, and data
    // was never replaced.
    EXPECT_EQ(movanta::test::TempDir::read(install + "/prog"), "old prog");
    EXPECT_EQ(mode(install + "/prog"), 0750u);
    EXPECT_EQ(movanta::test::TempDir::read(install + "/data"), "old data");
    EXPECT_THAT(entries(), ::testing::UnorderedElementsAre("prog", "data"));
}

// RollBack returns one "name (error description)" entry per file it could not restore and still
// restores the others. The expected order, fresh before data, is the reverse of the order the
// files were replaced in.
TEST_F(InstallationTest, RollBackNamesTheFilesItCouldNotPutBack) {
    Installation inst(install);
    inst.Replace("prog", stage("prog", "new prog"));
    inst.Replace("data", stage("data", "new data"));
    inst.Replace("fresh", stage("fresh", "x"));
    // The kept original of "data" is gone, and a folder with content took the new file's place.
    ASSERT_EQ(::unlink((install + "/" + Installation::OldName("data")).c_str()), 0);
    ASSERT_EQ(::unlink((install + "/fresh").c_str()), 0);
    // A folder with content cannot simply be removed or renamed over, so taking out the added
    // fresh fails with an access error.
    QDir().mkpath(QString::fromStdString(install + "/fresh/inside"));
    EXPECT_THAT(inst.RollBack(), ::testing::ElementsAre("fresh (Path/File access error)", "data (Path not found)"));
    // What could be put back is back.
    EXPECT_EQ(movanta::test::TempDir::read(install + "/prog"), "old prog");
    EXPECT_EQ(mode(install + "/prog"), 0750u);
    // Rolled back once: nothing more happens when it goes.
    EXPECT_TRUE(inst.RollBack().empty());
}

// A link among the installed files (libX.so -> libX.so.1) is replaced by a file with the
// mode of what it points to, or of its kind when it points nowhere: never the link's own
// 0777. A roll-back puts the link back.
TEST_F(InstallationTest, ALinkIsReplacedByAFileWithTheModeOfWhatItPointsTo) {
    struct Case {
        const char* name;
        const char* pointsTo;
        std::string body;
        unsigned mode;
    };
    for (const Case& c : {Case{"to a program", "prog", "new", 0750}, Case{"to private data", "data", "new", 0600},
                          Case{"to nothing", "gone", "plain text", 0644},
                          Case{"to nothing, a program", "gone", "\x7f" "ELF...", 0755}}) {
        SCOPED_TRACE(c.name);
        for (bool commit : {true, false}) {
            ::unlink((install + "/lib.so").c_str());
            ASSERT_EQ(::symlink(c.pointsTo, (install + "/lib.so").c_str()), 0);
            Installation inst(install);
            inst.Replace("lib.so", stage("lib.so", c.body));
            struct stat st {};
            ASSERT_EQ(::lstat((install + "/lib.so").c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, c.mode);
            if (commit) {
                inst.Commit();
                EXPECT_EQ(movanta::test::TempDir::read(install + "/lib.so"), c.body);
            } else {
                EXPECT_TRUE(inst.RollBack().empty());
                ASSERT_EQ(::lstat((install + "/lib.so").c_str(), &st), 0);
                EXPECT_TRUE(S_ISLNK(st.st_mode));
            }
            // What the link pointed to is not touched.
            EXPECT_EQ(mode(install + "/prog"), 0750u);
            EXPECT_EQ(movanta::test::TempDir::read(install + "/prog"), "old prog");
        }
    }
}

// Builds journal text: the header line, a "Release" line, then one line per entry, each ending in
// a line feed.
std::string JournalOf(const std::string& release, const std::vector<std::string>& lines) {
    std::string text = "Movanta Client upgrade journal 1\nRelease " + release + "\n";
    for (const auto& l : lines) text += l + "\n";
    return text;
}

// Begin writes the journal before any file, with "Replace" for each listed name that exists and
// "Add" for each that does not, in the given order. It removes kept originals, new files and
// six-character-suffix temporaries of listed names. The same kind of file for an unlisted name,
// like other, stays.
TEST_F(InstallationTest, BeginWritesTheJournalFirstAndCommitRemovesItLast) {
    // What a killed earlier run left beside a listed name goes; the same name elsewhere stays.
    put(install + "/" + Installation::OldName("prog"), "stale prog", 0750);
    put(install + "/" + Installation::NewName("data"), "half data", 0600);
    put(install + "/..prog.upgrade-old.Ab12Cd", "half copy", 0600);
    put(install + "/" + Installation::OldName("other"), "not listed", 0600);
    std::vector<std::string> steps;
    // The hook records each step in order. The expected list shows the steps for each file (new
    // written, old kept only when replacing, replaced), then each kept original removed, then
    // committed.
    Installation::SetStepHook([&](std::string_view step, std::string_view name) {
        steps.push_back(std::string(step) + (name.empty() ? "" : " " + std::string(name)));
    });
    Installation inst(install);
    inst.Begin("1.1.0", {"prog", "fresh", "data"});
    EXPECT_EQ(movanta::test::TempDir::read(install + "/.upgrade-journal"),
              JournalOf("1.1.0", {"Replace prog", "Add fresh", "Replace data"}));
    // The lock file holds the folder from the journal to the commit.
    EXPECT_THAT(entries(), ::testing::UnorderedElementsAre("prog", "data", ".upgrade-journal", ".upgrade-lock",
                                                           ".other.upgrade-old"));
    // Only listed names, and one journal at a time.
    EXPECT_THROW(inst.Replace("unlisted", stage("unlisted", "x")), VbError);
    // A second Begin fails while this upgrade holds its journal and lock.
    EXPECT_THROW(Installation(install).Begin("1.2.0", {"prog"}), VbError);
    inst.Replace("prog", stage("prog", "new prog"));
    inst.Replace("fresh", stage("fresh", "new"));
    inst.Replace("data", stage("data", "new data"));
    EXPECT_TRUE(movanta::test::TempDir::read(install + "/.upgrade-journal").size() > 0);
    inst.Commit();
    // The hook is shared by all instances and captures the local steps by reference; resetting it
    // keeps later tests from writing into a vector that no longer exists.
    Installation::SetStepHook({});
    EXPECT_THAT(entries(), ::testing::UnorderedElementsAre("prog", "data", "fresh", ".other.upgrade-old"));
    EXPECT_THAT(steps, ::testing::ElementsAre("journal", "new written prog", "old kept prog", "replaced prog",
                                              "new written fresh", "replaced fresh", "new written data",
                                              "old kept data", "replaced data", "old removed prog",
                                              "old removed data", "committed"));
    // Names that are no plain file, or the journal's own, are refused before anything is written.
    put(install + "/" + Installation::OldName("prog"), "kept", 0750);
    for (const char* bad : {"../prog", ".upgrade-journal", "a\nb"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(Installation(install).Begin("1.2.0", {"prog", bad}), VbError);
        EXPECT_THAT(entries(), ::testing::UnorderedElementsAre("prog", "data", "fresh", ".other.upgrade-old",
                                                               ".prog.upgrade-old"));
    }
}

// A full roll-back removes the journal and lock along with the added file.
TEST_F(InstallationTest, RollBackRemovesTheJournalUnlessAFileCannotBePutBack) {
    {
        Installation inst(install);
        inst.Begin("1.1.0", {"prog", "fresh"});
        inst.Replace("prog", stage("prog", "new prog"));
        inst.Replace("fresh", stage("fresh", "x"));
        EXPECT_TRUE(inst.RollBack().empty());
    }
    EXPECT_THAT(entries(), ::testing::UnorderedElementsAre("prog", "data"));
    EXPECT_EQ(movanta::test::TempDir::read(install + "/prog"), "old prog");

    Installation inst(install);
    // Here data's original disappears after Replace, so RollBack cannot restore it. The journal
    // stays while the lock does not, as the entries below show.
    inst.Begin("1.1.0", {"data"});
    inst.Replace("data", stage("data", "new data"));
    ASSERT_EQ(::unlink((install + "/" + Installation::OldName("data")).c_str()), 0);
    EXPECT_THAT(inst.RollBack(), ::testing::ElementsAre("data (Path not found)"));
    // The journal stays: the client records no release for the mix, and the next run tries again.
    EXPECT_THAT(entries(), ::testing::UnorderedElementsAre("prog", "data", ".upgrade-journal"));
}

// name -> mode and content of every entry of a folder and its sub-folders.
std::map<std::string, std::string> FolderContents(const std::string& folder) {
    std::map<std::string, std::string> m;
    QDirIterator it(QString::fromStdString(folder), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const std::string p = it.next().toStdString();
        struct stat st {};
        ::lstat(p.c_str(), &st);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o ", static_cast<unsigned>(st.st_mode & 07777));
        m[p.substr(folder.size() + 1)] = S_ISDIR(st.st_mode) ? "<dir>" : mode + movanta::test::TempDir::read(p);
    }
    return m;
}

// One folder as a killed upgrade left it, and what Recover makes of it. The folder starts
// with prog ("old prog", 0750) and data ("old data", 0600).
struct RecoverCase {
    const char* name;
    std::string current;  // "Current Version"
    std::function<void(const std::string& install, const std::string& upgrades)> arrange;
    Installation::RecoverOutcome::Kind kind;
    std::vector<std::string> failed;
    std::map<std::string, std::string> after;  // empty: the folder as arranged
};

// The same fixture; SetUp is called again for each case to start from a fresh install folder.
class RecoverTest : public InstallationTest {};

// Recover reads the journal and either finishes the upgrade or undoes it. In these cases it
// finishes only when current matches the journal's release 1.1.0. With 1.0.0 it rolls back:
// originals return, added files and temporaries go, and the journal goes unless a file could not
// be restored.
TEST_F(RecoverTest, AKilledUpgradeIsFinishedOrUndoneByItsJournal) {
    using Kind = Installation::RecoverOutcome::Kind;
    // put is a static member; the lambda lets the case lambdas below call it without capturing the
    // fixture.
    auto write = [](const std::string& p, const std::string& b, unsigned mode) { put(p, b, mode); };
    auto journal = [](const std::string& install, const std::vector<std::string>& lines) {
        put(install + "/.upgrade-journal", JournalOf("1.1.0", lines), 0600);
    };
    // A hard link makes the original and its kept copy one file under two names. This is the state
    // between keeping the original and renaming the new file in.
    auto link = [](const std::string& install, const std::string& name) {
        ASSERT_EQ(::link((install + "/" + name).c_str(), (install + "/" + Installation::OldName(name)).c_str()), 0);
    };
    // What the upgrade had staged, and what stays there for the client.
    auto staged = [](const std::string& upgrades) {
        QDir().mkpath(QString::fromStdString(upgrades));
        put(upgrades + "/prog", "new prog", 0644);
        put(upgrades + "/fresh", "new fresh", 0644);
        put(upgrades + "/Movanta Client Upgrader", "new upgrader", 0644);
        put(upgrades + "/.upgrade-list", "list", 0644);
    };
    // The expected folder after a complete roll-back, whatever the case arranged.
    const std::map<std::string, std::string> original = {
        {"prog", "0750 old prog"}, {"data", "0600 old data"}, {"upgrades", "<dir>"},
        {"upgrades/Movanta Client Upgrader", "0644 new upgrader"}, {"upgrades/.upgrade-list", "0644 list"}};
    std::vector<RecoverCase> cases = {
        {"killed after the original was kept: one file under two names", "1.0.0",
         [&](const std::string& i, const std::string& u) {
             staged(u);
             journal(i, {"Replace prog", "Replace data"});
             write(i + "/" + Installation::NewName("prog"), "new prog", 0750);
             link(i, "prog");
         },
         Kind::RolledBack, {}, original},
        {"killed after the rename, and half-way through the next file", "1.0.0",
         [&](const std::string& i, const std::string& u) {
             staged(u);
             journal(i, {"Replace prog", "Replace data"});
             // The original is renamed to its kept name and the new prog is written in its place,
             // as a finished Replace leaves it.
             ASSERT_EQ(::rename((i + "/prog").c_str(), (i + "/" + Installation::OldName("prog")).c_str()), 0);
             write(i + "/prog", "new prog", 0750);
             write(i + "/" + Installation::NewName("data"), "new d", 0600);
             // A half-written NewName file and a suffixed temporary copy of data must both be
             // removed by the roll-back.
             write(i + "/..data.upgrade-old.Xy12Zw", "old d", 0600);
         },
         Kind::RolledBack, {}, original},
        {"an added file that was installed", "1.0.0",
         [&](const std::string& i, const std::string& u) {
             staged(u);
             journal(i, {"Replace prog", "Add fresh"});
             ASSERT_EQ(::rename((i + "/prog").c_str(), (i + "/" + Installation::OldName("prog")).c_str()), 0);
             write(i + "/prog", "new prog", 0750);
             write(i + "/fresh", "new fresh", 0644);
         },
         Kind::RolledBack, {}, original},
        {"an added file not yet installed, and nothing replaced", "1.0.0",
         [&](const std::string& i, const std::string& u) {
             staged(u);
             journal(i, {"Add fresh", "Replace prog"});
         },
         Kind::RolledBack, {}, original},
        {"killed after the release was recorded: finished", "1.1.0",
         [&](const std::string& i, const std::string& u) {
             staged(u);
             journal(i, {"Replace prog", "Add fresh", "Replace data"});
             ASSERT_EQ(::rename((i + "/prog").c_str(), (i + "/" + Installation::OldName("prog")).c_str()), 0);
             write(i + "/prog", "new prog", 0750);
             write(i + "/fresh", "new fresh", 0644);
             ASSERT_EQ(::rename((i + "/data").c_str(), (i + "/" + Installation::OldName("data")).c_str()), 0);
             write(i + "/data", "new data", 0600);
         },
         Kind::Finished, {},
         {{"prog", "0750 new prog"}, {"data", "0600 new data"}, {"fresh", "0644 new fresh"}, {"upgrades", "<dir>"},
          {"upgrades/Movanta Client Upgrader", "0644 new upgrader"}, {"upgrades/.upgrade-list", "0644 list"}}},
        {"a kept original that cannot be put back: a folder took its file's place", "1.0.0",
         [&](const std::string& i, const std::string& u) {
             staged(u);
             journal(i, {"Replace prog", "Replace data"});
             ASSERT_EQ(::rename((i + "/prog").c_str(), (i + "/" + Installation::OldName("prog")).c_str()), 0);
             QDir().mkpath(QString::fromStdString(i + "/prog/inside"));
             ASSERT_EQ(::rename((i + "/data").c_str(), (i + "/" + Installation::OldName("data")).c_str()), 0);
             write(i + "/data", "new data", 0600);
         },
         Kind::RolledBack, {"prog (Path/File access error)"},
         {{"prog", "<dir>"}, {"prog/inside", "<dir>"}, {".prog.upgrade-old", "0750 old prog"},
          {"data", "0600 old data"}, {".upgrade-journal", "0600 " + JournalOf("1.1.0", {"Replace prog", "Replace data"})},
          {"upgrades", "<dir>"}, {"upgrades/Movanta Client Upgrader", "0644 new upgrader"},
          {"upgrades/.upgrade-list", "0644 list"}}},
    };
    // A journal that cannot be trusted is refused, and nothing is touched.
    const std::pair<const char*, std::string> broken[] = {
        {"first line", "Movanta Client upgrade journal 2\nRelease 1.1.0\nReplace prog\n"},
        {"no release", "Movanta Client upgrade journal 1\nReplace prog\n"},
        {"an empty release", "Movanta Client upgrade journal 1\nRelease \nReplace prog\n"},
        {"a name that is a path", JournalOf("1.1.0", {"Replace ../prog"})},
        {"an unknown word", JournalOf("1.1.0", {"Remove prog"})},
        {"a cut-off last line", JournalOf("1.1.0", {"Replace prog"}) + "Add fre"},
        {"empty", ""},
    };
    // A structured binding cannot be captured by a lambda before C++20, so the text is first
    // copied into body, which the lambda captures by value.
    for (const auto& [what, text] : broken) {
        const std::string body = text;
        cases.push_back({what, "1.0.0",
                         [&, body](const std::string& i, const std::string& u) {
                             staged(u);
                             put(i + "/.upgrade-journal", body, 0600);
                             ASSERT_EQ(::rename((i + "/prog").c_str(), (i + "/" + Installation::OldName("prog")).c_str()), 0);
                             write(i + "/prog", "new prog", 0750);
                         },
                         Kind::Refused, {}, {}});
    }
    // Each case removes the install folder, upgrades included, and calls SetUp again. The staged
    // folder lies outside install and survives.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QDir(QString::fromStdString(install)).removeRecursively();
        SetUp();
        c.arrange(install, install + "/upgrades");
        // Taken before Recover, so cases with an empty after map can check that nothing changed.
        const auto arranged = FolderContents(install);
        const auto out = Installation::Recover(install, c.current);
        EXPECT_EQ(out.kind, c.kind);
        EXPECT_EQ(out.failed, c.failed);
        EXPECT_EQ(FolderContents(install), c.after.empty() ? arranged : c.after);
        if (c.kind == Kind::Refused) {
            EXPECT_FALSE(out.why.empty());
        } else {
            // Both Finished and RolledBack report the release named in the journal.
            EXPECT_EQ(out.release, "1.1.0");
        }
    }
}

// The first Recover cannot restore prog and reports it, leaving the journal in place. Once the
// folder is gone, a second Recover completes the roll-back: fresh is removed, and prog has its old
// content.
TEST_F(RecoverTest, WhatCouldNotBePutBackIsTriedAgainByTheNextRun) {
    put(install + "/.upgrade-journal", JournalOf("1.1.0", {"Add fresh", "Replace prog"}), 0600);
    ASSERT_EQ(::rename((install + "/prog").c_str(), (install + "/" + Installation::OldName("prog")).c_str()), 0);
    QDir().mkpath(QString::fromStdString(install + "/prog/inside"));
    put(install + "/fresh", "new", 0644);
    EXPECT_THAT(Installation::Recover(install, "1.0.0").failed, ::testing::ElementsAre("prog (Path/File access error)"));
    QDir(QString::fromStdString(install + "/prog")).removeRecursively();
    const auto out = Installation::Recover(install, "1.0.0");
    EXPECT_EQ(out.kind, Installation::RecoverOutcome::RolledBack);
    EXPECT_TRUE(out.failed.empty());
    EXPECT_THAT(entries(), ::testing::UnorderedElementsAre("prog", "data"));
    EXPECT_EQ(movanta::test::TempDir::read(install + "/prog"), "old prog");
    // No journal: nothing to recover, nothing touched.
    EXPECT_EQ(Installation::Recover(install, "1.0.0").kind, Installation::RecoverOutcome::None);
}

// A second upgrader (the client hands over when it finds a journal) leaves an upgrade that
// is still at work alone: it neither undoes it nor starts one of its own.
TEST_F(RecoverTest, AnUpgradeAtWorkIsNeitherUndoneNorBegunTwice) {
    // Returns the description of the error Begin throws, or "begun" when it throws none.
    auto refusal = [&](const std::string& release) {
        try {
            Installation(install).Begin(release, {"data"});
        } catch (const VbError& e) {
            return e.Description();
        }
        return std::string("begun");
    };
    {
        Installation inst(install);
        inst.Begin("1.1.0", {"prog"});
        inst.Replace("prog", stage("prog", "new prog"));
        const auto out = Installation::Recover(install, "1.0.0");
        EXPECT_EQ(out.kind, Installation::RecoverOutcome::Refused);
        EXPECT_EQ(out.why, "another upgrader is at work on it");
        EXPECT_EQ(movanta::test::TempDir::read(install + "/prog"), "new prog");
        EXPECT_EQ(refusal("1.2.0"), "Path/File access error: " + install + " (another upgrader is at work on it)");
        inst.Commit();
    }
    // After Commit no journal remains, so there is nothing to recover.
    EXPECT_EQ(Installation::Recover(install, "1.1.0").kind, Installation::RecoverOutcome::None);
    // A journal a killed run left is recovered first, never begun over.
    put(install + "/.upgrade-journal", JournalOf("1.1.0", {"Replace prog"}), 0600);
    EXPECT_EQ(refusal("1.2.0"), "File already exists: .upgrade-journal");
    EXPECT_EQ(Installation::Recover(install, "1.0.0").kind, Installation::RecoverOutcome::RolledBack);
    EXPECT_EQ(refusal("1.2.0"), "begun");
}

// Without a journal or a holder, RemoveLeftovers deletes the upgrader's temporary files by exact
// name shape. A six-character suffix matches, while five characters, as in Ab12C or other, do not.
// A missing leading dot or an empty name part also does not match. Each such file is logged only
// when it was a kept original.
TEST_F(InstallationTest, LeftoversWithoutAJournalAreRemovedAndTheKeptOriginalsLogged) {
    const std::string upgrades = install + "/upgrades";
    QDir().mkpath(QString::fromStdString(upgrades));
    // Kept originals and new files of any name, suffixed temporaries, the journal's temporary,
    // staged program files and the upgrader's signature and its temporary.
    const std::vector<std::string> gone = {
        install + "/.prog.upgrade-new", install + "/.prog.upgrade-old", install + "/..data.upgrade-old.Ab12Cd",
        install + "/..upgrade-journal.Zz9Yy8", upgrades + "/prog", upgrades + "/.Movanta Client Upgrader.sig.q1W2e3",
        upgrades + "/Movanta Client Upgrader.sig",
    };
    // Near misses of the removed names, the installed files, the upgrader and the release list
    // with its signature.
    const std::vector<std::string> kept = {
        install + "/prog", install + "/data", install + "/prog.upgrade-new", install + "/.upgrade-new",
        install + "/..data.upgrade-old.Ab12C", upgrades + "/Movanta Client Upgrader",
        upgrades + "/.upgrade-list", upgrades + "/.upgrade-list.sig",
    };
    // A staging folder whose name has a six-character suffix is removed with its content; one with
    // another suffix is left whole.
    QDir().mkpath(QString::fromStdString(upgrades + "/.upgrade-staging.Ab12Cd"));
    QDir().mkpath(QString::fromStdString(upgrades + "/.upgrade-staging.other"));
    const std::vector<std::string> staging = {upgrades + "/.upgrade-staging.Ab12Cd/prog"};
    const std::vector<std::string> notStaging = {upgrades + "/.upgrade-staging.other/prog"};
    for (const auto& p : staging) put(p, "left", 0644);
    for (const auto& p : notStaging) put(p, "kept", 0644);
    for (const auto& p : gone) put(p, "left", 0644);
    for (const auto& p : kept) put(p, "kept", 0644);
    // A link of a matching name is no file of ours.
    ASSERT_EQ(::symlink("data", (install + "/.data.upgrade-old").c_str()), 0);
    std::vector<std::string> lines;
    {
        // With a journal, nothing is taken for a left-over.
        put(install + "/.upgrade-journal", JournalOf("1.1.0", {"Replace prog"}), 0600);
        const auto before = FolderContents(install);
        // A journal means an upgrade to recover, so nothing is removed and nothing is reported.
        EXPECT_TRUE(Installation::RemoveLeftovers(install).empty());
        EXPECT_EQ(FolderContents(install), before);
        ASSERT_EQ(::unlink((install + "/.upgrade-journal").c_str()), 0);
    }
    {
        // While an upgrader holds the folder (it fetches and checks before its journal),
        // its files are not left-overs either.
        Installation at(install);
        // Hold takes the folder without writing a journal. RemoveLeftovers reports that an
        // upgrader is at work and removes nothing until at is destroyed at the end of the block.
        at.Hold();
        const auto before = FolderContents(install);
        EXPECT_THAT(Installation::RemoveLeftovers(install),
                    ::testing::ElementsAre("An upgrader is at work on " + install +
                                           ": what earlier upgrades left there stays for now"));
        EXPECT_EQ(FolderContents(install), before);
    }
    lines = Installation::RemoveLeftovers(install);
    for (const auto& p : gone) EXPECT_FALSE(upgrader::PathExists(p)) << p;
    EXPECT_FALSE(upgrader::PathExists(upgrades + "/.upgrade-staging.Ab12Cd"));
    for (const auto& p : notStaging) EXPECT_TRUE(upgrader::PathExists(p)) << p;
    for (const auto& p : kept) EXPECT_TRUE(upgrader::PathExists(p)) << p;
    struct stat st {};
    // The link named like a kept original survives, and it is not logged either.
    EXPECT_EQ(::lstat((install + "/.data.upgrade-old").c_str(), &st), 0);
    // Only the kept original of prog is logged; new files, temporaries and staged files go without
    // a line.
    EXPECT_THAT(lines, ::testing::ElementsAre(
                           "Removed .prog.upgrade-old, the copy of prog an earlier upgrade kept; the installed prog stays as it is"));
    EXPECT_EQ(movanta::test::TempDir::read(install + "/prog"), "kept");
}

// The fixture uses ids and sizes that do not fit in narrower types: 70000 for an id, and
// 3000000000 and 6000000000 for sizes beyond 32 bits. A name containing a quote and a semicolon
// checks that names reach the query as plain values.
TEST(UpgraderParts, ReleaseQueriesUseIdsAndSizesOfFullWidth) {
    movanta::test::TempDir dir;
    movanta::test::ReleaseDatabase fixture(dir.str());
    fixture.AddRelease(7, "1.9.0");
    fixture.AddRelease(70000, "1.10.0");
    fixture.AddFile(7, "big.bin", 3000000000LL);
    fixture.AddFile(70000, "big.bin", 6000000000LL);
    fixture.AddFile(70000, "o'brien; DROP TABLE Releases", 1);

    ReleaseDb db;
    DbSettings s{movanta::test::ReleaseDatabase::Driver(), "ignored", "mvClient", "pw-Secret-123", fixture.Path(),
                 movanta::test::ReleaseDatabase::Options()};
    db.Open(s, 10);
    // The kept text omits the password, so it can be logged or shown.
    EXPECT_THAT(db.KeptConnectionText(), Not(HasSubstr("pw-Secret-123")));
    // 1.10.0 is both the higher id and the newer release, so either ordering picks it.
    EXPECT_EQ(db.LatestRelease().value_or(""), "1.10.0");
    EXPECT_EQ(db.ReleaseIdOf("1.9.0"), 7);
    // Text shaped like SQL is matched as a plain release name; it matches none, and an unknown
    // release gives id 0.
    EXPECT_EQ(db.ReleaseIdOf("' OR 1=1 --"), 0);
    // The size comes from the latest release, 70000, and keeps all of its 6000000000.
    EXPECT_EQ(db.LatestSize("big.bin"), 6000000000LL);
    EXPECT_EQ(db.LatestSize("o'brien; DROP TABLE Releases"), 1);
    // The files of releases with a later id than the one given: both files of 70000 after 7, and
    // none after the latest.
    EXPECT_EQ(db.FilesAfter(7).size(), 2u);
    EXPECT_EQ(db.FilesAfter(70000).size(), 0u);

    // An id beyond 32 bits does not fit.
    fixture.AddRelease(5000000000LL, "9.9.9");
    // ReleaseIdOf must throw a VbError whose number is vbErrOverflow; returning at all counts as a
    // failure.
    try {
        db.ReleaseIdOf("9.9.9");
        ADD_FAILURE() << "no overflow";
    } catch (const VbError& e) {
        EXPECT_EQ(e.Number(), vbErrOverflow);
    }
}

}  // namespace
}  // namespace upgrader
