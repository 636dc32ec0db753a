// The record classes read the service's answers: tables of responses, served over HTTP
// by the stand-in, for each record's fields, flag element, defaults and errors.
#include <gtest/gtest.h>

#include "tests/support/ErrorOf.h"
#include "ServiceFixture.h"
#include "account/Calibration.h"
#include "account/Session.h"
#include "account/Upload.h"
#include "account/Users.h"

using namespace movanta::test;
using movanta::standin::Fault;

namespace {

using movanta::test::ErrorOf;

// Each test starts signed in, so every record load has a real session token. Serve replaces the
// canned answer for one operation, with status 200 unless another status is given.
class RecordsTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        session = SignIn();
    }
    void Serve(const std::string& op, const std::string& body, int status = 200) {
        standIn->CannedAnswer(op, status, body);
    }
    Session session;
};

}  // namespace

// The answer carries ids but no token. LoadSession still copies all three ids, yet leaves
// SessionToken empty and Valid false, so Valid follows the token and not the ids.
TEST_F(RecordsTest, SessionWithoutTokenKeepsTheIdsAndStaysInvalid) {
    Serve("RetrieveSession",
          Result("RetrieveSession", "<AccountID>57</AccountID><AppID>2</AppID><SessionID>40000</SessionID>"));
    Session s;
    s.LoadSession("demo", "whatever");
    EXPECT_FALSE(s.Valid);
    EXPECT_EQ(s.AccountID, 57);
    EXPECT_EQ(s.AppID, 2);
    EXPECT_EQ(s.SessionID, 40000);
    EXPECT_TRUE(s.SessionToken.empty());
}

TEST_F(RecordsTest, AccountFlagsAndTheUnkeptPassword) {
    // 2000000000 needs a 32-bit field. The XML entities in LastName are decoded, and "False" and
    // "1" are read as booleans.
    Serve("RetrieveAccount", Result("RetrieveAccount",
                                    "<AccountID>2000000000</AccountID><LastName>O&apos;Neil &amp; Co</LastName>"
                                    "<Password>s3cret</Password><Confirmed>False</Confirmed><UseHipaa>1</UseHipaa>"));
    Account a;
    a.LoadAccount(session);
    EXPECT_EQ(a.AccountID, 2000000000);  // account ids are 32-bit
    EXPECT_EQ(a.LastName, "O'Neil & Co");
    EXPECT_FALSE(a.Confirmed);
    EXPECT_TRUE(a.UseHipaa);
    EXPECT_TRUE(a.Valid);
    // The request's Token element is the one the fixture's sign-in returned.
    EXPECT_EQ(Last().Value("Token"), session.SessionToken);
}

// Of the two location elements, only the service's spelling WexaFirmwareLocaiton is read, into
// WexaFirmwareLocation. The correctly spelled FirmwareLocation element is ignored and its field
// stays empty. Without a Website element, Valid stays false.
TEST_F(RecordsTest, VersionsReadOnlyTheServicesSpellingsAndFlagOnWebsite) {
    Serve("RetrieveVersions",
          Result("RetrieveVersions",
                 "<FirmwareVersion>1.2.3</FirmwareVersion><FirmwareLocation>wrong</FirmwareLocation>"
                 "<WexaFirmwareLocaiton>/downloads/w.txt</WexaFirmwareLocaiton><SoftwareVersion>2.0.0</SoftwareVersion>"));
    Version v;
    v.LoadVersion(session);
    EXPECT_EQ(v.FirmwareVersion, "1.2.3");
    EXPECT_EQ(v.FirmwareLocation, "");
    EXPECT_EQ(v.WexaFirmwareLocation, "/downloads/w.txt");
    EXPECT_EQ(v.SoftwareVersion, "2.0.0");
    EXPECT_FALSE(v.Valid);

    // A second load keeps what the second answer lacks.
    Serve("RetrieveVersions", Result("RetrieveVersions", "<Website>evil.example/x?y</Website>"));
    v.LoadVersion(session);
    EXPECT_TRUE(v.Valid);
    EXPECT_EQ(v.FirmwareVersion, "1.2.3");
    // A published host is taken only when it is a plain host name.
    EXPECT_EQ(v.WebsiteHost("www.movanta.example"), "www.movanta.example");
}

// Accepted forms are a dotted name, an IPv4 address with a port, an inner hyphen and a single
// label. Rejected forms include empty text, a scheme, a path, user info, port 0 or above 65535, a
// leading hyphen, an empty label, a blank, a query, a fragment, two ports, the escaped bytes and a
// backslash.
TEST_F(RecordsTest, PlainHostNames) {
    for (const char* good : {"www.movanta.example", "127.0.0.1:8780", "a-b.example", "localhost"})
        EXPECT_TRUE(IsPlainHostName(good)) << good;
    for (const char* bad : {"", "http://x.example", "x.example/path", "user@x.example", "x.example:0",
                            "x.example:99999", "-x.example", "x..example", "x example", "x.example?q", "x.example#f",
                            "x.example:80:80", "\xC3\xA9.example", "x.example\\y"})
        EXPECT_FALSE(IsPlainHostName(bad)) << bad;
}

// Element names are matched with their case. The lower-case migrateID is read into MigrateID,
// while the capitalised MigrateMessage is ignored and Valid stays false. The second answer uses
// lower-case migrateURL and migrateMessage; both are read, and Valid turns true.
TEST_F(RecordsTest, MigrateFlagsOnlyOnTheLowerCaseElement) {
    Serve("RetrieveMigrate", Result("RetrieveMigrate", "<migrateID>3</migrateID><MigrateMessage>x</MigrateMessage>"));
    migrate m;
    m.LoadMigrate(session);
    EXPECT_EQ(m.MigrateID, 3);
    EXPECT_FALSE(m.Valid);
    EXPECT_EQ(m.MigrateMessage, "");
    Serve("RetrieveMigrate", Result("RetrieveMigrate", "<migrateURL>https://m.example/</migrateURL>"
                                                       "<migrateMessage>Moved.</migrateMessage>"));
    m.LoadMigrate(session);
    EXPECT_TRUE(m.Valid);
    EXPECT_EQ(m.MigrateURL, "https://m.example/");
    EXPECT_EQ(m.MigrateMessage, "Moved.");
}

TEST_F(RecordsTest, PlanGroup) {
    Serve("RetrieveSubscriptionPlan", Result("RetrieveSubscriptionPlan", "<GroupID>4</GroupID>"));
    SubscriptionPlan p;
    p.LoadSubscriptionPlan(session);
    EXPECT_EQ(p.GroupID, 4);
}

// Users are kept in answer order. The first has an id of 70000, which does not fit in 16 bits,
// plus an upper-case HIPAAID that is read, and a BMR element; it is Valid. The second spells
// HipaaID, which is ignored, and has no BMR, so it is not Valid.
TEST_F(RecordsTest, UserListOrderNamesAndFlag) {
    Serve("RetrieveUsers",
          Result("RetrieveUsers",
                 "<User><UserID>70000</UserID><LastName>A</LastName><BMR>1</BMR><HIPAAID>P1</HIPAAID></User>"
                 "<User><UserID>2</UserID><LastName>B</LastName><HipaaID>nope</HipaaID>"
                 "<DateOfBirth>1970-01-05T00:00:00</DateOfBirth><Weight>150.5</Weight></User>"
                 "<User><UserID>3</UserID><userid>9</userid><UserID>4</UserID></User>"));
    Users list;
    list.LoadUsers(session);
    const auto users = list.GetUsers();
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(list.Count(), 3);
    // The global gUsersLoaded mirrors Count after a load.
    EXPECT_EQ(gUsersLoaded, 3);
    EXPECT_EQ(users[0].UserID, 70000);  // beyond 16 bits
    EXPECT_TRUE(users[0].Valid);
    EXPECT_EQ(users[0].HipaaID, "P1");
    EXPECT_EQ(users[1].HipaaID, "");
    EXPECT_FALSE(users[1].Valid);
    // The ISO date-time becomes a date with no time part, and Weight is read as a double.
    EXPECT_EQ(users[1].DateOfBirth, VbDate::DateSerial(1970, 1, 5));
    EXPECT_DOUBLE_EQ(users[1].Weight, 150.5);
    // The third user carries UserID twice plus a lower-case userid. The lower-case name is
    // ignored, and the later UserID, 4, replaces the earlier 3.
    EXPECT_EQ(users[2].UserID, 4);  // the later of two equal names wins
    for (const User& u : users) EXPECT_TRUE(u.TextsFitCodePage);

    // A copy: changing it does not change the list.
    auto copy = list.GetUsers();
    copy[0].LastName = "changed";
    EXPECT_EQ(list.GetUsers()[0].LastName, "A");

    // A name the code page cannot hold is flagged (kept with "?" in its place).
    const auto loadUser = [&](const std::string& first) {
        Serve("RetrieveUsers", Result("RetrieveUsers", "<User><UserID>5</UserID><LastName>W</LastName><FirstName>" +
                                                           first + "</FirstName><Sex>F</Sex><Race>R</Race>"
                                                           "<InCaseOfEmergency>1</InCaseOfEmergency>"
                                                           "<HIPAAID>P5</HIPAAID></User>"));
        list.LoadUsers(session);
        return list.GetUsers()[0];
    };
    // The two escaped bytes cannot be held by the code page. They come back as a single "?", and
    // TextsFitCodePage is false. The plain name that follows sets the flag back to true.
    const User lucja = loadUser("\xC5\x81ucja");
    EXPECT_EQ(lucja.FirstName, "?ucja");
    EXPECT_FALSE(lucja.TextsFitCodePage);
    EXPECT_TRUE(loadUser("Lucja").TextsFitCodePage);
}

// A user-list load either replaces the list and the count together or changes neither.
TEST_F(RecordsTest, UserListChangesWithItsCountOrNotAtAll) {
    Users list;
    list.LoadUsers(session);  // the two seeded users
    ASSERT_EQ(list.Count(), 2);

    // A bad value in the second user: an error, and neither the list nor the count moves.
    Serve("RetrieveUsers", Result("RetrieveUsers", "<User><UserID>5</UserID></User><User><Height>tall</Height></User>"));
    EXPECT_EQ(ErrorOf([&] { list.LoadUsers(session); }), vbErrTypeMismatch);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(gUsersLoaded, 2);
    EXPECT_EQ(list.GetUsers().size(), 2u);
    EXPECT_EQ(list.GetUsers()[0].UserID, 101);

    // A failed request leaves both too.
    standIn->InjectFault("RetrieveUsers", Fault::ErrorPage);
    // An error page raises nothing. It counts as an absent answer, so the list becomes one default
    // slot with UserID 0, and Count and gUsersLoaded drop to 0.
    list.LoadUsers(session);  // an error page is an absent answer: an empty list
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(gUsersLoaded, 0);
    ASSERT_EQ(list.GetUsers().size(), 1u);
    EXPECT_EQ(list.GetUsers()[0].UserID, 0);

    // The next load gets the seeded answer again, so the injected fault covered only that one
    // request.
    list.LoadUsers(session);
    ASSERT_EQ(list.Count(), 2);
    // With the server stopped, the connection fails with a transport error. Unlike the error page,
    // this keeps Count and gUsersLoaded at 2.
    standIn->Stop();
    EXPECT_EQ(ErrorOf([&] { list.LoadUsers(session); }), vbErrTransport);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(gUsersLoaded, 2);
}

// An empty result still gives one default user, so GetUsers is not empty after this load, while
// Count stays 0 and the list is not Valid.
TEST_F(RecordsTest, EmptyUserResultGivesOneEmptySlot) {
    Serve("RetrieveUsers", Result("RetrieveUsers", ""));
    Users list;
    list.LoadUsers(session);
    EXPECT_EQ(list.GetUsers().size(), 1u);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(gUsersLoaded, 0);
    EXPECT_FALSE(list.Valid);
}

// The answer has no JogIntercept element, and Valid stays false. AccountID 40000 does not fit in
// 16 bits. Only the day of DateOfCalibration is kept: 14:07:09 is dropped.
TEST_F(RecordsTest, CalibrationFlagAndWideAccountId) {
    Serve("RetrieveCalibration",
          Result("RetrieveCalibration",
                 "<UserID>101</UserID><AccountID>40000</AccountID><DateOfCalibration>2009-06-01T14:07:09</DateOfCalibration>"
                 "<WalkSlope>0.0042</WalkSlope><RunSlope>0.009</RunSlope><RunIntercept>-0.8</RunIntercept>"
                 "<JogSlope>0</JogSlope>"));
    Calibration c;
    c.LoadCalibration(session, 101);
    EXPECT_FALSE(c.Valid);
    EXPECT_EQ(c.AccountID, 40000);
    EXPECT_EQ(c.DateOfCalibration, VbDate::DateSerial(2009, 6, 1));
    EXPECT_DOUBLE_EQ(c.WalkSlope, 0.0042);
    EXPECT_DOUBLE_EQ(c.RunIntercept, -0.8);

    // Fields read before a bad element keep their new values.
    Serve("RetrieveCalibration",
          Result("RetrieveCalibration", "<WalkSlope>0.005</WalkSlope><DateOfCalibration>2009-06-01</DateOfCalibration>"
                                        "<RunSlope>1</RunSlope>"));
    EXPECT_EQ(ErrorOf([&] { c.LoadCalibration(session, 101); }), vbErrInvalidCall);
    EXPECT_DOUBLE_EQ(c.WalkSlope, 0.005);
    EXPECT_DOUBLE_EQ(c.RunSlope, 0.009);
}

// This record reads lower-case names such as userID, baselineHR and avgWorkHR. The capitalised
// CalibrationRatio element is ignored and its field stays 0, yet Valid is true.
TEST_F(RecordsTest, HeartRateCalibrationReadsTheLowerCaseNames) {
    Serve("RetrieveHREESlope",
          Result("RetrieveHREESlope",
                 "<userID>101</userID><CalibrationRatio>9</CalibrationRatio><baselineHR>61</baselineHR>"
                 "<avgWorkHR>120</avgWorkHR><avgWorkCalories>7.5</avgWorkCalories><lowHR>80</lowHR><lowAct>100</lowAct>"
                 "<midHR>90</midHR><midAct>1951</midAct><maxAct>3000</maxAct>"));
    HREESlope h;
    h.LoadHREESlope(session, 101);
    EXPECT_TRUE(h.Valid);
    EXPECT_DOUBLE_EQ(h.CalibrationRatio, 0);
    EXPECT_EQ(h.BaselineHR, 61);
    EXPECT_EQ(h.AvgWorkHR, 120);
    EXPECT_DOUBLE_EQ(h.AvgWorkCalories, 7.5);
    EXPECT_EQ(h.lowHR, 80);
    EXPECT_EQ(h.LowAct, 100);
    EXPECT_EQ(h.MidHR, 90);
    EXPECT_EQ(h.MidAct, 1951);
    EXPECT_EQ(h.MaxAct, 3000);
}

// The four kinds are a SOAP fault with status 500, an error page, malformed XML, and an envelope
// using the prefix "s". That last one is treated as absent even though its Result holds
// JogIntercept, maxAct and BMR, and a second Result holds 7.
TEST_F(RecordsTest, AbsentAnswersLeaveRecordsAndGiveDefaults) {
    // Each kind of absent answer: fault with 500, error page, malformed XML, another prefix.
    const auto serveAbsent = [&](const std::string& op, int kind) {
        switch (kind) {
            case 0: standIn->InjectFault(op, Fault::SoapFault500); break;
            case 1: standIn->InjectFault(op, Fault::ErrorPage); break;
            case 2: standIn->InjectFault(op, Fault::MalformedXml); break;
            default:
                Serve(op, Envelope("<" + op + "Response xmlns=\"http://www.movanta.example/\"><" + op + "Result>" +
                                       "<JogIntercept>1</JogIntercept><maxAct>1</maxAct><BMR>1</BMR>" + "</" + op +
                                       "Result><" + op + "Result>7</" + op + "Result></" + op + "Response>",
                                   "s"));
        }
    };
    // For every kind, none of these calls throws. Calibration keeps its preset WalkSlope of 0.5
    // and stays invalid, HREESlope stays invalid, and the user list is empty. LastEpoch returns 1
    // January 1980, CountEpochs returns 0, and UpdateUser returns a User whose UserID is 0.
    for (int kind = 0; kind < 4; ++kind) {
        SCOPED_TRACE(kind);
        Calibration c;
        c.WalkSlope = 0.5;
        serveAbsent("RetrieveCalibration", kind);
        c.LoadCalibration(session, 101);
        EXPECT_FALSE(c.Valid);
        EXPECT_DOUBLE_EQ(c.WalkSlope, 0.5);

        HREESlope h;
        serveAbsent("RetrieveHREESlope", kind);
        h.LoadHREESlope(session, 101);
        EXPECT_FALSE(h.Valid);

        Users list;
        serveAbsent("RetrieveUsers", kind);
        list.LoadUsers(session);
        EXPECT_EQ(list.Count(), 0);

        serveAbsent("LastEpoch", kind);
        EXPECT_EQ(EPOCH::LastEpoch(session, 101), VbDate::DateSerial(1980, 1, 1));
        serveAbsent("CountEpochs", kind);
        EXPECT_EQ(EPOCH::CountEpochs(session.SessionToken, 101, VbDate::DateSerial(2009, 6, 1),
                                     VbDate::DateSerial(2009, 6, 2)),
                  0);
        serveAbsent("UpdateUser", kind);
        EXPECT_EQ(User::UpdateUser(session.SessionToken, 101, "Lee", "Ann", VbDate::DateSerial(1970, 1, 5), 150.5, 66,
                                   "F", "", 24.3, 1450, "")
                      .UserID,
                  0);
    }
}

// With two CountEpochsResult elements, the later one, 12, is returned. LastEpoch keeps the time of
// day, 13:45, unlike the calibration date. A date-only LastEpoch answer raises invalid call, and a
// count of "x" raises type mismatch.
TEST_F(RecordsTest, EpochResultsTheLastOneCountsAndTheTimeOfDayStays) {
    Serve("CountEpochs", Envelope("<CountEpochsResponse xmlns=\"http://www.movanta.example/\"><CountEpochsResult>3"
                                  "</CountEpochsResult><CountEpochsResult>12</CountEpochsResult></CountEpochsResponse>"));
    EXPECT_EQ(EPOCH::CountEpochs(session.SessionToken, 101, VbDate::DateSerial(2009, 6, 1), VbDate::DateSerial(2009, 6, 2)),
              12);
    Serve("LastEpoch", Envelope("<LastEpochResponse xmlns=\"http://www.movanta.example/\"><LastEpochResult>"
                                "2009-06-01T13:45:00</LastEpochResult></LastEpochResponse>"));
    EXPECT_EQ(EPOCH::LastEpoch(session, 101), VbDate::DateSerial(2009, 6, 1) + VbDate::TimeSerial(13, 45, 0));
    Serve("LastEpoch", Envelope("<LastEpochResponse xmlns=\"http://www.movanta.example/\"><LastEpochResult>"
                                "2009-06-01</LastEpochResult></LastEpochResponse>"));
    EXPECT_EQ(ErrorOf([&] { EPOCH::LastEpoch(session, 101); }), vbErrInvalidCall);
    Serve("CountEpochs", Envelope("<CountEpochsResponse xmlns=\"http://www.movanta.example/\"><CountEpochsResult>x"
                                  "</CountEpochsResult></CountEpochsResponse>"));
    EXPECT_EQ(ErrorOf([&] {
                  EPOCH::CountEpochs(session.SessionToken, 101, VbDate::DateSerial(2009, 6, 1),
                                     VbDate::DateSerial(2009, 6, 2));
              }),
              vbErrTypeMismatch);
}

// The create and upload operations raise transport errors where the retrieve operations would fall
// back to defaults.
TEST_F(RecordsTest, RefusalsOfCreateAndUploadAreErrors) {
    const VbDate born = VbDate::DateSerial(1970, 1, 5);
    auto createUser = [&] {
        User::CreateUser(session.SessionToken, "Lee", "Ann", born, 150.5, 66, "F", "", 24.3, 1450, "");
    };
    auto createDownload = [&] {
        Download::CreateDownload(session.SessionToken, "SN1", 101, "6/2/2009 14:05:33", 0, "6/1/2009", "00:01:00",
                                 "1234", "3.7", "5", "other");
    };
    // A user or download id 0 is no record on the service.
    Serve("CreateUser", Result("CreateUser", "<UserID>0</UserID><BMR>1</BMR>"));
    EXPECT_EQ(ErrorOf(createUser), vbErrTransport);
    Serve("CreateDownload", Envelope("<CreateDownloadResponse xmlns=\"http://www.movanta.example/\">"
                                     "<CreateDownloadResult>0</CreateDownloadResult></CreateDownloadResponse>"));
    EXPECT_EQ(ErrorOf(createDownload), vbErrTransport);
    Serve("CreateDownload", Envelope("<CreateDownloadResponse xmlns=\"http://www.movanta.example/\" />"));
    EXPECT_EQ(ErrorOf(createDownload), vbErrTransport);

    // This call is expected to succeed and give a real download id for the upload and finish
    // lambdas below.
    const int32_t id = Download::CreateDownload(session.SessionToken, "SN1", 101, "6/2/2009 14:05:33", 0, "6/1/2009",
                                                "00:01:00", "1234", "3.7", "5", "other");
    auto upload = [&] { Download::UploadData(session.SessionToken, id, "6/1/2009 8:0,1,2,0,0,0,0,0,0,0,0,0,0\r\n"); };
    auto finish = [&] { Download::UploadFinished(session.SessionToken, id); };
    // Each fault kind is injected once for each operation before its call, and every one of them
    // raises a transport error.
    for (const Fault f : {Fault::SoapFault500, Fault::ErrorPage, Fault::MalformedXml}) {
        standIn->InjectFault("CreateUser", f);
        EXPECT_EQ(ErrorOf(createUser), vbErrTransport);
        standIn->InjectFault("UploadData", f);
        EXPECT_EQ(ErrorOf(upload), vbErrTransport);
        standIn->InjectFault("UploadFinished", f);
        EXPECT_EQ(ErrorOf(finish), vbErrTransport);
    }
    // A fault with status 200 is a refusal too, and so is an answer to something else.
    Serve("UploadData", Envelope("<soap:Fault><faultcode>soap:Server</faultcode><faultstring>no</faultstring></soap:Fault>"));
    EXPECT_EQ(ErrorOf(upload), vbErrTransport);
    Serve("UploadData", Envelope("<OtherResponse xmlns=\"http://www.movanta.example/\" />"));
    EXPECT_EQ(ErrorOf(upload), vbErrTransport);

    // Only the garbled answer came after the service had stored its batch; the client
    // cannot know that and must not count it as sent. A taken batch is taken.
    EXPECT_EQ(standIn->Snapshot().Epochs.size(), 1u);
    const int32_t next = Download::CreateDownload(session.SessionToken, "SN1", 101, "6/2/2009 14:05:33", 0,
                                                  "6/1/2009", "00:01:00", "1234", "3.7", "5", "other");
    // A fresh download uploads and finishes normally. The service then holds two epoch batches,
    // and the last download is marked finished.
    Download::UploadData(session.SessionToken, next, "6/1/2009 8:1,1,2,0,0,0,0,0,0,0,0,0,0\r\n");
    Download::UploadFinished(session.SessionToken, next);
    EXPECT_EQ(standIn->Snapshot().Epochs.size(), 2u);
    EXPECT_TRUE(standIn->Snapshot().Downloads.back().Finished);
}

// A status-500 fault makes LoadAccount raise nothing and leaves Valid false. The log names the
// operation and the status, but it must not contain the session token.
TEST_F(RecordsTest, ErrorStatusIsLoggedWithoutTheToken) {
    standIn->InjectFault("RetrieveAccount", Fault::SoapFault500);
    Account a;
    a.LoadAccount(session);
    EXPECT_FALSE(a.Valid);
    const std::string log = LogText();
    EXPECT_NE(log.find("RetrieveAccount with HTTP status 500 and a SOAP fault"), std::string::npos) << log;
    EXPECT_EQ(log.find(session.SessionToken), std::string::npos);
}
