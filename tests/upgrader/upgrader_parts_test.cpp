// The upgrader's parts on their own: name and host checks, the connection string, the
// signature check, the staged replacement of installed files and the release queries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <sys/stat.h>

#include "UpgradeTestKit.h"
#include "common/Error.h"
#include "tests/support/TempDir.h"
#include "upgrader/Installation.h"
#include "upgrader/ReleaseDb.h"
#include "upgrader/Signature.h"
#include "upgrader/UpgraderUtil.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace upgrader {
namespace {

TEST(UpgraderParts, FindLastCountsFromOneAndReturnsZeroWhenAbsent) {
    struct Case {
        const char* source;
        const char* target;
        int start, expected;
    };
    for (Case c : {Case{"/opt/movanta/MovantaClient", "/", 1, 13}, Case{"abcabc", "bc", 1, 5}, Case{"abcabc", "bc", 5, 5},
                   Case{"abcabc", "bc", 6, 0}, Case{"abc", "x", 1, 0}, Case{"", "/", 1, 0}, Case{"aXa", "x", 1, 0}}) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(FindLast(c.source, c.target, c.start), c.expected);
    }
}

TEST(UpgraderParts, PathExistsForFilesAndFoldersOnly) {
    movanta::test::TempDir dir;
    std::string f = dir.write("f", "x");
    EXPECT_TRUE(PathExists(f));
    EXPECT_TRUE(PathExists(dir.str()));
    EXPECT_FALSE(PathExists(dir.fileStr("missing")));
    EXPECT_FALSE(PathExists(""));
}

TEST(UpgraderParts, OnlyPlainFileNamesAreAccepted) {
    for (std::string ok : {"MovantaClient", "Movanta Client Upgrader", "libmovanta.so.1", ".hidden", "a..b", "\xe9t\xe9.txt"})
        EXPECT_TRUE(IsPlainFileName(ok)) << ok;
    for (std::string bad : {std::string(""), std::string("."), std::string(".."), std::string("../x"), std::string("a/b"),
                            std::string("a\\b"), std::string("c:x"), std::string("a\0b", 3), std::string("a\nb")})
        EXPECT_FALSE(IsPlainFileName(bad)) << bad;
}

TEST(UpgraderParts, ServerTextIsTakenOnlyAsAHostWithAnOptionalPort) {
    const std::string d = "default";
    struct Case {
        std::string text, expected;
    };
    const std::string thirty(30, 'a');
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

TEST(UpgraderParts, ConnectionStringBracesValuesAndKeepsNoSecurityInformation) {
    DbSettings s{"FreeTDS", "db,1433", "mvClient", "p;w}d", "movanta", "TDS_Version=7.4"};
    EXPECT_EQ(ConnectionString(s),
              "DRIVER={FreeTDS};Server=db,1433;Uid=mvClient;Pwd={p;w}}d};Database=movanta;TDS_Version=7.4");
    EXPECT_EQ(ConnectionStringWithoutPassword(s), "DRIVER={FreeTDS};Server=db,1433;Uid=mvClient;Database=movanta;TDS_Version=7.4");
    EXPECT_THAT(ConnectionString(s), Not(HasSubstr("PersistSecurityInfo")));
    EXPECT_EQ(OdbcValue(" lead"), "{ lead}");
    EXPECT_EQ(OdbcValue("a=b"), "{a=b}");
}

TEST(UpgraderParts, ProgressIsCappedAndFullForAnEmptyTotal) {
    EXPECT_EQ(ProgressPercent(0, 0), 100);
    EXPECT_EQ(ProgressPercent(0, 10), 0);
    EXPECT_EQ(ProgressPercent(5, 10), 50);
    EXPECT_EQ(ProgressPercent(20, 10), 100);  // more than listed: the bar stops at 100
    EXPECT_EQ(ProgressPercent(4999999999LL, 5000000000LL), 99);
}

TEST(UpgraderParts, SignaturesVerifyOnlyWithThePublishersKeyAndUnchangedBytes) {
    const auto& keys = movanta::test::TestKeys::Get();
    movanta::test::TempDir dir;
    const std::string body = "release file body";
    std::string path = dir.write("f", body);
    for (const std::string& text : {keys.publicKeyBase64, keys.publicKeyPem}) {
        auto key = PublicKey::Parse(text);
        ASSERT_TRUE(key);
        std::string why;
        EXPECT_TRUE(VerifyFileSignature(path, keys.Sign(body), *key, &why)) << why;
        EXPECT_FALSE(VerifyFileSignature(path, keys.SignWithOtherKey(body), *key, &why));
        EXPECT_EQ(why, "its signature does not match the publisher's key");
        EXPECT_FALSE(VerifyFileSignature(path, keys.Sign(body + "x"), *key, &why));
        EXPECT_FALSE(VerifyFileSignature(path, "short", *key, &why));
        EXPECT_FALSE(VerifyFileSignature(dir.fileStr("missing"), keys.Sign(body), *key, &why));
    }
    std::string empty = dir.write("empty", "");
    EXPECT_TRUE(VerifyFileSignature(empty, keys.Sign(""), *PublicKey::Parse(keys.publicKeyBase64), nullptr));
    // No key, a garbled key, or a key of another kind (the TLS certificate's EC key) is no key.
    EXPECT_FALSE(PublicKey::Parse(""));
    EXPECT_FALSE(PublicKey::Parse("not base64 at all"));
    EXPECT_FALSE(PublicKey::Parse(movanta::test::TempDir::read(keys.certFile)));
}

class InstallationTest : public ::testing::Test {
protected:
    void SetUp() override {
        install = dir.str() + "/inst";
        QDir().mkpath(QString::fromStdString(install));
        QDir().mkpath(QString::fromStdString(dir.str() + "/staged"));
        put(install + "/prog", "old prog", 0750);
        put(install + "/data", "old data", 0600);
    }
    static void put(const std::string& p, const std::string& b, unsigned mode) {
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
        ::chmod(p.c_str(), mode);
    }
    std::string stage(const std::string& name, const std::string& body) {
        std::string p = dir.str() + "/staged/" + name;
        put(p, body, 0644);
        return p;
    }
    static unsigned mode(const std::string& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 07777;
    }
    std::vector<std::string> entries() const {
        auto l = QDir(QString::fromStdString(install)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        std::vector<std::string> v;
        for (auto& s : l) v.push_back(s.toStdString());
        return v;
    }
    movanta::test::TempDir dir;
    std::string install;
};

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
        EXPECT_THROW(inst.Replace("data", dir.str() + "/staged/missing"), VbError);
        // Leaving without Commit (as after any error) puts everything back.
    }
    EXPECT_EQ(movanta::test::TempDir::read(install + "/prog"), "old prog");
    EXPECT_EQ(mode(install + "/prog"), 0750u);
    EXPECT_EQ(movanta::test::TempDir::read(install + "/data"), "old data");
    EXPECT_THAT(entries(), ::testing::UnorderedElementsAre("prog", "data"));
}

TEST_F(InstallationTest, RollBackNamesTheFilesItCouldNotPutBack) {
    Installation inst(install);
    inst.Replace("prog", stage("prog", "new prog"));
    inst.Replace("data", stage("data", "new data"));
    inst.Replace("fresh", stage("fresh", "x"));
    // The kept original of "data" is gone, and a folder with content took the new file's place.
    ASSERT_EQ(::unlink((install + "/" + Installation::OldName("data")).c_str()), 0);
    ASSERT_EQ(::unlink((install + "/fresh").c_str()), 0);
    QDir().mkpath(QString::fromStdString(install + "/fresh/inside"));
    EXPECT_THAT(inst.RollBack(), ::testing::ElementsAre("fresh (Path/File access error)", "data (Path not found)"));
    // What could be put back is back.
    EXPECT_EQ(movanta::test::TempDir::read(install + "/prog"), "old prog");
    EXPECT_EQ(mode(install + "/prog"), 0750u);
    // Rolled back once: nothing more happens when it goes.
    EXPECT_TRUE(inst.RollBack().empty());
}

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
    EXPECT_THAT(db.KeptConnectionText(), Not(HasSubstr("pw-Secret-123")));
    EXPECT_EQ(db.LatestRelease().value_or(""), "1.10.0");
    EXPECT_EQ(db.ReleaseIdOf("1.9.0"), 7);
    EXPECT_EQ(db.ReleaseIdOf("' OR 1=1 --"), 0);
    EXPECT_EQ(db.LatestSize("big.bin"), 6000000000LL);
    EXPECT_EQ(db.LatestSize("o'brien; DROP TABLE Releases"), 1);
    EXPECT_EQ(db.FilesAfter(7).size(), 2u);
    EXPECT_EQ(db.FilesAfter(70000).size(), 0u);

    // An id beyond 32 bits does not fit.
    fixture.AddRelease(5000000000LL, "9.9.9");
    try {
        db.ReleaseIdOf("9.9.9");
        ADD_FAILURE() << "no overflow";
    } catch (const VbError& e) {
        EXPECT_EQ(e.Number(), vbErrOverflow);
    }
}

}  // namespace
}  // namespace upgrader
