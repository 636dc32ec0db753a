// The client against the stand-in over HTTP on loopback: every one of the 24 operations
// end to end, the exact requests it sends, and the transport's failures and safe forms.
#include <chrono>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>

#include <QLocale>
#include <QProcess>
#include <map>
#include <httplib.h>

#include "ServiceFixture.h"
#include "account/Calibration.h"
#include "account/Session.h"
#include "account/Upload.h"
#include "account/Users.h"
#include "account/WebRequest.h"
#include "platform/Locale.h"
#include "tests/support/ProxyStandIn.h"
#include "tools/website-standin/WebSiteStandIn.h"

using namespace movanta::test;
using movanta::standin::Fault;
using movanta::standin::Refusal;

namespace {

// Returns the caught VbError, or VbError(0, "no error") when f returns normally, so callers can
// compare Number() against an error code. Only VbError is caught; any other exception propagates.
VbError ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const VbError& e) {
        return e;
    }
    return VbError(0, "no error");
}

// One epoch line as the upload writes it.
std::string EpochLine(const VbDate& when, int counts) {
    // The line holds the encoded time, the count and eleven fixed fields, ending in CR LF. For
    // example, counts 1 gives "<time>,1,12,1.5,0.02,0,0,0,0,88,0,1.1,0\r\n".
    return WebRequest::EncodeDateTime(when) + "," + std::to_string(counts) + ",12,1.5,0.02,0,0,0,0,88,0,1.1,0\r\n";
}

}  // namespace

class ServiceEndToEnd : public ServiceTest {};

// Runs every operation once, in an order where later calls use the ids that earlier ones return.
// At the end it checks that all 24 operation names reached the service and none was refused.
TEST_F(ServiceEndToEnd, EveryOperationAgainstTheStandIn) {
    // A locale that writes "," must not reach the wire.
    platform::SetLocaleForTesting(QLocale(QLocale::German, QLocale::Germany));
    gDecimalSeparator = std::string(1, ',');

    Session session = SignIn();
    EXPECT_EQ(session.AccountID, 57);
    const std::string& token = session.SessionToken;

    // The seeded demo account has not moved, so its notice is not Valid.
    migrate notice;
    notice.LoadMigrate(session);
    EXPECT_FALSE(notice.Valid);

    Account account;
    account.LoadAccount(session);
    EXPECT_TRUE(account.Valid);
    EXPECT_TRUE(account.Confirmed);
    EXPECT_FALSE(account.UseHipaa);
    EXPECT_EQ(account.LoginID, "demo");

    SubscriptionPlan plan;
    plan.LoadSubscriptionPlan(session);
    EXPECT_EQ(plan.GroupID, 1);

    Version version;
    version.LoadVersion(session);
    EXPECT_TRUE(version.Valid);
    EXPECT_EQ(version.FirmwareLocation, "/downloads/Tamber 1.2.3.txt");
    // The seeded Website value is a plain host, so WebsiteHost returns it instead of the fallback.
    EXPECT_EQ(version.WebsiteHost("fallback.example"), "www.movanta.example");

    Users users;
    users.LoadUsers(session);
    ASSERT_EQ(users.Count(), 2);
    EXPECT_EQ(users.GetUsers()[0].DateOfBirth, VbDate::DateSerial(1970, 1, 5));
    EXPECT_DOUBLE_EQ(users.GetUsers()[0].Weight, 150.5);
    // The service store shows this as LastUserID 102 in the snapshot below.
    Users::SetLastUser(session, 102);

    // An apostrophe, an ampersand, angle brackets and the escaped byte all come back unchanged, so
    // the request escapes them and the answer decodes them. New user ids start at 1000 or above.
    const User created = User::CreateUser(token, "O'Brien & <Sons>", "Zo\xEB", VbDate::DateSerial(1970, 1, 5), 150.5, 66,
                                          "F", "Other", 24.3, 1450.25, "5551234567");
    EXPECT_GE(created.UserID, 1000);
    EXPECT_EQ(created.LastName, "O'Brien & <Sons>");
    EXPECT_EQ(created.FirstName, "Zo\xEB");
    // Dates go out as M/D/YYYY without leading zeros: 5 January 1970 becomes "1/5/1970".
    EXPECT_EQ(Last().Value("DateOfBirth"), "1/5/1970");
    EXPECT_EQ(Last().Value("Weight"), "150.5");
    EXPECT_EQ(Last().Value("BMR"), "1450.25");

    // The update keeps the UserID and the date of birth.
    const User updated = User::UpdateUser(token, created.UserID, "HIPAA", "HIPAA", created.DateOfBirth, 151, 67, "F",
                                          "Other", 24.5, 1451, "5551234567");
    EXPECT_EQ(updated.UserID, created.UserID);
    EXPECT_EQ(updated.LastName, "HIPAA");
    EXPECT_EQ(updated.DateOfBirth, VbDate::DateSerial(1970, 1, 5));

    // The time 14:07:09 is sent as "6/1/2009 14:7": the minute has no padding and the seconds are
    // dropped. Reading it back gives the date only.
    Calibration::CreateCalibration(token, created.UserID, VbDate::DateSerial(2009, 6, 1) + VbDate::TimeSerial(14, 7, 9),
                                   0.0042, 0.009, -0.8, 0, 0);
    EXPECT_EQ(Last().Value("DateOfCalibration"), "6/1/2009 14:7");
    EXPECT_EQ(Last().Value("WalkSlope"), "0.0042");
    Calibration calibration;
    calibration.LoadCalibration(session, created.UserID);
    EXPECT_TRUE(calibration.Valid);
    EXPECT_DOUBLE_EQ(calibration.WalkSlope, 0.0042);
    EXPECT_DOUBLE_EQ(calibration.RunIntercept, -0.8);
    EXPECT_EQ(calibration.DateOfCalibration, VbDate::DateSerial(2009, 6, 1));

    // CalibrationRatio 0.1234 is written here and read back by LoadHREESlope.
    HREESlope::CreateHREESlope(token, created.UserID, 0.1234, 61, 120, 7.5, 80, 100, 90, 1951, 3000);
    HREESlope slope;
    slope.LoadHREESlope(session, created.UserID);
    EXPECT_TRUE(slope.Valid);
    EXPECT_DOUBLE_EQ(slope.CalibrationRatio, 0.1234);
    EXPECT_EQ(slope.MaxAct, 3000);

    Settings::CreateSettings(token, "Linux 6.1", "German", "Germany", "dd.MM.yyyy", "HH:mm:ss", "Metric", "1.0.0");
    // An empty Software argument is still sent, as an empty element.
    Device::CreateDevice(token, "SN-0042", "01.02.03", "");
    EXPECT_EQ(Last().Value("Software"), "");
    Device::CreateDeviceReset(token, "SN-0042", 7);

    // String arguments such as DateDownloaded and "3,7" go out as the caller built them, without
    // reformatting.
    const int32_t downloadId = Download::CreateDownload(token, "SN-0042", created.UserID, "6/2/2009 14:05:33", 0,
                                                        "6/1/2009", "00:01:00", "1234", "3,7", "5", "other");
    EXPECT_GT(downloadId, 0);
    EXPECT_EQ(Last().Value("DateDownloaded"), "6/2/2009 14:05:33");  // as the caller made it
    const VbDate start = VbDate::DateSerial(2009, 6, 1) + VbDate::TimeSerial(8, 0, 0);
    // The start at 8:10:30 is sent to the minute as "8:10", and the 30 seconds are dropped.
    Workout::CreateWorkout(token, downloadId, start + VbDate::TimeSerial(0, 10, 30), start + VbDate::TimeSerial(0, 40, 0));
    EXPECT_EQ(Last().Value("WorkoutStartTime"), "6/1/2009 8:10");
    std::string batch;
    // The batch holds 500 lines, one a minute from 8:00, with counts 1 to 500. The last line falls
    // at 8:00 plus 499 minutes, 16:19, which LastEpoch returns below.
    for (int k = 0; k < 500; ++k) batch += EpochLine(start.AddSeconds(60LL * k), k + 1);
    Download::UploadData(token, downloadId, batch);
    EXPECT_EQ(Last().Value("Data"), batch);  // CR LF line ends arrive as sent
    // The empty batch is posted as well, so the snapshot counts 2 batches.
    Download::UploadData(token, downloadId, "");  // an empty last batch is sent too
    Download::UploadFinished(token, downloadId);

    const VbDate dayStart = VbDate::DateSerial(2009, 6, 1), dayEnd = dayStart + VbDate::TimeSerial(9, 30, 0);
    // The count includes both ends: 8:00 through 9:30 is minutes 0 to 90, which makes 91 epochs.
    EXPECT_EQ(EPOCH::CountEpochs(token, created.UserID, dayStart + VbDate::TimeSerial(8, 0, 0), dayEnd), 91);
    EXPECT_EQ(Last().Value("Start"), "6/1/2009 8:0");
    EXPECT_EQ(Last().Value("End"), "6/1/2009 9:30");
    EXPECT_EQ(EPOCH::LastEpoch(session, created.UserID), VbDate::DateSerial(2009, 6, 1) + VbDate::TimeSerial(16, 19, 0));
    // Deleting from midnight to 9:30 removes those 91, leaving 409 for the day.
    EPOCH::DeleteEpochs(token, created.UserID, dayStart, dayEnd);
    EXPECT_EQ(EPOCH::CountEpochs(token, created.UserID, dayStart, dayStart.AddDays(1)), 500 - 91);
    User::DeleteUser(session, created.UserID);

    // What the service now holds.
    auto store = standIn->Snapshot();
    EXPECT_EQ(store.FindAccount(57)->LastUserID, 102);
    ASSERT_EQ(store.SettingsReports.size(), 1u);
    EXPECT_EQ(store.SettingsReports[0].at("DateFormat"), "dd.MM.yyyy");
    ASSERT_EQ(store.DeviceResets.size(), 1u);
    EXPECT_EQ(store.DeviceResets[0].NumResets, 7);
    ASSERT_EQ(store.Workouts.size(), 1u);
    EXPECT_EQ(store.Workouts[0].Start.Minute, 10);
    EXPECT_EQ(store.Downloads[0].Batches, 2);
    EXPECT_TRUE(store.Downloads[0].Finished);
    EXPECT_EQ(store.FindUser(created.UserID), nullptr);

    // Every recorded request was accepted, and the set of names seen must equal the 24 operations
    // the service defines.
    std::set<std::string> seen;
    for (const auto& r : standIn->Requests()) {
        EXPECT_EQ(r.Refused, Refusal::None) << r.Operation << ": " << r.Reason;
        seen.insert(r.Operation);
    }
    std::set<std::string> all;
    for (const auto& [op, elements] : movanta::standin::OperationElements()) all.insert(op);
    EXPECT_EQ(all.size(), 24u);
    EXPECT_EQ(seen, all);
    platform::ResetLocale();
}

// Checks the exact wire form. The path is /Service.asmx, SOAPAction is the namespace followed by
// the operation, and there is no Expect header. Each body line ends in CR LF except the closing
// envelope line, and the password's "&" is sent as "&amp;".
TEST_F(ServiceEndToEnd, RequestsAreExactlyWhatTheServiceExpects) {
    Session s;
    s.LoadSession("demo", "s3cret&pw");
    const auto r = Last();
    EXPECT_EQ(r.Path, "/Service.asmx");
    EXPECT_EQ(r.SoapAction, "http://www.movanta.example/RetrieveSession");
    EXPECT_EQ(r.ContentType, "text/xml; charset=utf-8");
    EXPECT_EQ(r.Expect, "");
    EXPECT_EQ(r.Body,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
              "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n"
              "<soap:Body>\r\n"
              "<RetrieveSession xmlns=\"http://www.movanta.example/\">\r\n"
              "<Username>demo</Username>\r\n"
              "<Password>s3cret&amp;pw</Password>\r\n"
              "</RetrieveSession>\r\n"
              "</soap:Body>\r\n"
              "</soap:Envelope>");

    // Parameters go in a fixed order, and the empty Race is written as an open and close pair, not
    // as a self-closing tag.
    User::CreateUser(s.SessionToken, "Lee", "Ann", VbDate::DateSerial(1970, 1, 5), 150.5, 66, "F", "", 24.3, 1450,
                     "5551234567");
    EXPECT_EQ(Last().Body,
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
              "<soap:Envelope xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">\r\n"
              "<soap:Body>\r\n"
              "<CreateUser xmlns=\"http://www.movanta.example/\">\r\n"
              "<Token>" + s.SessionToken + "</Token>\r\n"
              "<LastName>Lee</LastName>\r\n<FirstName>Ann</FirstName>\r\n<DateOfBirth>1/5/1970</DateOfBirth>\r\n"
              "<Weight>150.5</Weight>\r\n<Height>66</Height>\r\n<Sex>F</Sex>\r\n<Race></Race>\r\n<BMI>24.3</BMI>\r\n"
              "<BMR>1450</BMR>\r\n<InCaseOfEmergency>5551234567</InCaseOfEmergency>\r\n"
              "</CreateUser>\r\n"
              "</soap:Body>\r\n"
              "</soap:Envelope>");
}

TEST_F(ServiceEndToEnd, MigratedAccountAndRefusedSignIn) {
    // The seeded "moved" account returns a Valid notice with its id, address and message.
    Session moved = SignIn("moved", "moved");
    migrate notice;
    notice.LoadMigrate(moved);
    EXPECT_TRUE(notice.Valid);
    EXPECT_EQ(notice.MigrateID, 3);
    EXPECT_EQ(notice.MigrateURL, "https://www.movanta.example/moved.asp");
    EXPECT_EQ(notice.MigrateMessage, "Your account has moved.");

    // A wrong password: no token, and the later calls with the empty token are turned
    // away by the service, which the client takes as absent answers.
    Session refused;
    refused.LoadSession("demo", "wrong");
    EXPECT_FALSE(refused.Valid);
    migrate none;
    none.LoadMigrate(refused);
    EXPECT_FALSE(none.Valid);
    Users users;
    users.LoadUsers(refused);
    EXPECT_EQ(users.Count(), 0);
    EXPECT_EQ(Last().Refused, Refusal::Token);
}

// The seeded clinic account uses patient ids and plan group 4. A user created under the names
// HIPAA/HIPAA gets HipaaID "P" followed by its UserID, and the list shows the same id.
TEST_F(ServiceEndToEnd, PatientIdAccountGetsHipaaIdsForNewUsers) {
    Session clinic = SignIn("clinic", "clinic");
    Account account;
    account.LoadAccount(clinic);
    EXPECT_TRUE(account.UseHipaa);
    SubscriptionPlan plan;
    plan.LoadSubscriptionPlan(clinic);
    EXPECT_EQ(plan.GroupID, 4);
    const User patient = User::CreateUser(clinic.SessionToken, "HIPAA", "HIPAA", VbDate::DateSerial(1999, 12, 31), 90,
                                          60, "M", "", 17.6, 1200, "");
    EXPECT_EQ(patient.HipaaID, "P" + std::to_string(patient.UserID));
    Users list;
    list.LoadUsers(clinic);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetUsers()[0].HipaaID, patient.HipaaID);
    EXPECT_EQ(list.GetUsers()[0].DateOfBirth, VbDate::DateSerial(1999, 12, 31));
}

TEST_F(ServiceEndToEnd, PatientIdPassGivesAUserWithoutAnIdItsHipaaId) {
    // A clinic user kept from before the account used patient ids.
    standIn->Stop();
    // This restarts the service with the seed plus user 201 of account 58, which has no HipaaID.
    // Port 0 takes any free port, and PointClientAt aims the client at the new address.
    standIn = std::make_unique<movanta::standin::ServiceStandIn>(
        movanta::standin::ParseSeed(std::string(kServiceSeed) +
                           "[user]\nUserID=201\nAccountID=58\nLastName=Rivera\nFirstName=Luz\n"
                           "DateOfBirth=1955-03-09\nWeight=140\nHeight=63\nSex=F\n"),
        kNamespace);
    standIn->Start("127.0.0.1", 0, std::chrono::seconds(60));
    PointClientAt(standIn->HostAndPort());

    Session clinic = SignIn("clinic", "clinic");
    // Renaming to HIPAA/HIPAA under the clinic account gives the user id "P201", and the list
    // shows it. The same rename under the demo account gives none.
    const User renamed = User::UpdateUser(clinic.SessionToken, 201, "HIPAA", "HIPAA",
                                          VbDate::DateSerial(1955, 3, 9), 140, 63, "F", "", 24.8, 1300, "");
    EXPECT_EQ(renamed.HipaaID, "P201");
    Users list;
    list.LoadUsers(clinic);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetUsers()[0].HipaaID, "P201");

    // A plain account's user renamed so gets none.
    Session demo = SignIn();
    const User plain = User::UpdateUser(demo.SessionToken, 101, "HIPAA", "HIPAA", VbDate::DateSerial(1970, 1, 5),
                                        150.5, 66, "F", "Caucasian", 24.3, 1450, "");
    EXPECT_EQ(plain.UserID, 101);
    EXPECT_EQ(plain.HipaaID, "");
}

TEST_F(ServiceEndToEnd, FailedRequestsRaiseWithoutSecrets) {
    // A one-second time-out keeps the NoAnswer cases short. "imeout" matches both "Timeout" and
    // "timeout".
    platform::Config::SetForTesting("RequestTimeoutSeconds", "1");
    Session session = SignIn();

    // No answer until the client's time-out.
    standIn->InjectFault("RetrieveSession", Fault::NoAnswer);
    Session waiting;
    const VbError timedOut = ErrorOf([&] { waiting.LoadSession("demo", "s3cret&pw"); });
    EXPECT_EQ(timedOut.Number(), vbErrTransport);
    EXPECT_EQ(timedOut.Source(), "WebRequest");
    EXPECT_NE(timedOut.Description().find("imeout"), std::string::npos) << timedOut.Description();
    // Neither the description nor the session may contain the password, and the session stays not
    // Valid.
    EXPECT_EQ(timedOut.Description().find("s3cret"), std::string::npos);
    EXPECT_FALSE(waiting.Valid);

    standIn->InjectFault("RetrieveAccount", Fault::NoAnswer);
    Account account;
    // The preset AccountID of 5 must survive the failed load, so a transport error leaves the
    // record's fields untouched.
    account.AccountID = 5;
    const VbError accountTimeout = ErrorOf([&] { account.LoadAccount(session); });
    EXPECT_EQ(accountTimeout.Number(), vbErrTransport);
    EXPECT_EQ(accountTimeout.Description().find(session.SessionToken), std::string::npos);
    EXPECT_EQ(account.AccountID, 5);

    // A refused connection.
    standIn->Stop();
    // With the server stopped, the connection is refused. The description names the endpoint but
    // not the token.
    const VbError refused = ErrorOf([&] { Download::UploadFinished(session.SessionToken, 1); });
    EXPECT_EQ(refused.Number(), vbErrTransport);
    EXPECT_NE(refused.Description().find(WebRequest::ServiceEndpoint()), std::string::npos);
    EXPECT_EQ(refused.Description().find(session.SessionToken), std::string::npos);

    // The whole log is searched for the token and the password.
    const std::string log = LogText();
    EXPECT_EQ(log.find(session.SessionToken), std::string::npos);
    EXPECT_EQ(log.find("s3cret"), std::string::npos);
}

// A service that keeps sending, a little at a time, is cut off at the request's time-out:
// the time-out bounds the whole request, not the pauses between its bytes.
TEST_F(ServiceEndToEnd, ATricklingServiceIsCutOffAtTheRequestTimeOut) {
    platform::Config::SetForTesting("RequestTimeoutSeconds", "1");
    // The answer drips in over 20 seconds against a one-second bound, so the error shows the bound
    // covers the whole request.
    standIn->TrickleAnswers("RetrieveSession", std::chrono::seconds(20));
    Session session;
    const VbError timedOut = ErrorOf([&] { session.LoadSession("demo", "s3cret&pw"); });
    EXPECT_EQ(timedOut.Number(), vbErrTransport);
    EXPECT_NE(timedOut.Description().find("imeout"), std::string::npos) << timedOut.Description();
    EXPECT_FALSE(session.Valid);
    // The same answer without the trickle signs in: only the bound ended the request.
    platform::Config::SetForTesting("RequestTimeoutSeconds", "0");
    standIn->TrickleAnswers("RetrieveSession", std::chrono::milliseconds(400));
    Session slow;
    slow.LoadSession("demo", "s3cret&pw");
    EXPECT_TRUE(slow.Valid) << "a time-out of 0 is the default, never none";
}

// The password never goes in clear to another computer, whatever the configuration says.
TEST_F(ServiceEndToEnd, PlainHttpGoesOnlyToThisComputer) {
    // Plain http to a host that is not on this computer is refused before any request goes out.
    // The description says why and does not contain the password.
    platform::Config::SetForTesting("ServiceScheme", "http");
    platform::Config::SetForTesting("ServiceHost", "service.invalid");
    Session session;
    const VbError refused = ErrorOf([&] { session.LoadSession("demo", "s3cret"); });
    EXPECT_EQ(refused.Number(), vbErrTransport);
    EXPECT_NE(refused.Description().find("ServiceScheme=http is allowed only for a host on this computer"),
              std::string::npos)
        << refused.Description();
    EXPECT_EQ(refused.Description().find("s3cret"), std::string::npos);
}

// Every host the loopback rule takes for this computer is reached past any proxy the
// environment names: the sign-in's body carries the password. Another computer still
// goes through the proxy, and never in clear.
TEST_F(ServiceEndToEnd, EveryHostOnThisComputerIsReachedPastAnyProxy) {
    // The environment names a proxy, and a second service listens on the other loopback address
    // 127.0.0.2. Both hosts are signed into directly: the second records exactly one request, and
    // the proxy records none.
    ProxyStandIn proxy;
    ProxiedEnvironment proxied(proxy);
    movanta::standin::ServiceStandIn second(movanta::standin::ParseSeed(kServiceSeed), kNamespace);
    const int port = second.Start("127.0.0.2", 0, std::chrono::seconds(60));
    for (const std::string& host : {standIn->HostAndPort(), "127.0.0.2:" + std::to_string(port)}) {
        SCOPED_TRACE(host);
        PointClientAt(host);
        Session session;
        EXPECT_NO_THROW(session.LoadSession("demo", "s3cret&pw"));
        EXPECT_TRUE(session.Valid);
    }
    second.Stop();
    EXPECT_EQ(second.Requests().size(), 1u);
    for (const auto& r : proxy.Requests()) ADD_FAILURE() << "through the proxy: " << r;

    // An https host elsewhere goes through the proxy as a single CONNECT to port 443, and that
    // request text does not contain the password. The call still fails because no real service
    // answers.
    platform::Config::SetForTesting("ServiceScheme", "https");
    platform::Config::SetForTesting("ServiceHost", "service.movanta.example");
    Session away;
    EXPECT_EQ(ErrorOf([&] { away.LoadSession("demo", "s3cret&pw"); }).Number(), vbErrTransport);
    const auto through = proxy.Requests();
    ASSERT_EQ(through.size(), 1u);
    EXPECT_THAT(through[0], ::testing::StartsWith("CONNECT service.movanta.example:443 "));
    EXPECT_THAT(through[0], ::testing::Not(::testing::HasSubstr("s3cret")));
}

TEST_F(ServiceEndToEnd, TheStandInRefusesBrokenRequests) {
    Session session = SignIn();
    // Builds a minimal envelope around the given parameters, or sends the given text as it is, and
    // posts it without the client's request builder. This lets broken requests reach the service.
    auto post = [&](const std::string& op, const std::string& params, const std::string& head = "") {
        const std::string body = head.empty() ? "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
                                                "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                                                "<soap:Body><" + op + " xmlns=\"http://www.movanta.example/\">" + params +
                                                    "</" + op + "></soap:Body></soap:Envelope>"
                                              : head;
        return WebRequest::PostSoapRequestWithStatus(WebRequest::ServiceEndpoint(), WebRequest::SoapAction(op), body);
    };
    const std::string t = "<Token>" + session.SessionToken + "</Token>";
    // The five bodies are a missing Token, NumResets before SerialNumber, CreateDevice missing
    // elements, CreateCalibration with a comma decimal and a zero-padded date, and truncated XML.
    // The first four get status 500 and the truncated XML gets 400.
    EXPECT_EQ(post("RetrieveUsers", "").Status, 500);
    EXPECT_EQ(post("CreateDeviceReset", t + "<NumResets>1</NumResets><SerialNumber>S</SerialNumber>").Status, 500);
    EXPECT_EQ(post("CreateDevice", t + "<SerialNumber>S</SerialNumber>").Status, 500);
    EXPECT_EQ(post("CreateCalibration", t + "<UserID>101</UserID><DateOfCalibration>06/01/2009 14:07</DateOfCalibration>"
                                            "<WalkSlope>0,0042</WalkSlope><RunSlope>0</RunSlope><RunIntercept>0"
                                            "</RunIntercept><JogSlope>0</JogSlope><JogIntercept>0</JogIntercept>")
                  .Status,
              500);
    EXPECT_EQ(post("RetrieveUsers", "", "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<soap:Envelope><soap:Body>")
                  .Status,
              400);
    // The protocol refusals are kept in request order. The CreateDevice reason, at index 2, is not
    // checked.
    const auto protocol = standIn->ProtocolRefusals();
    ASSERT_EQ(protocol.size(), 5u);
    EXPECT_NE(protocol[0].Reason.find("0 elements"), std::string::npos) << protocol[0].Reason;
    EXPECT_NE(protocol[1].Reason.find("is NumResets, expected SerialNumber"), std::string::npos) << protocol[1].Reason;
    EXPECT_NE(protocol[3].Reason.find("bad value"), std::string::npos) << protocol[3].Reason;
    EXPECT_EQ(protocol[4].Reason, "malformed XML");

    // A wrong token is a refusal of its own kind.
    EXPECT_EQ(post("RetrieveUsers", "<Token>not-a-token</Token>").Status, 500);
    EXPECT_EQ(Last().Refused, Refusal::Token);
    standIn->ClearRequests();
}

TEST_F(ServiceEndToEnd, TheStandInStopsByItself) {
    movanta::standin::ServiceStandIn shortLived;
    shortLived.Start("127.0.0.1", 0, std::chrono::seconds(1));
    EXPECT_TRUE(shortLived.Running());
    shortLived.Wait();
    EXPECT_FALSE(shortLived.Running());
    PointClientAt(shortLived.HostAndPort());
    Session s;
    EXPECT_EQ(ErrorOf([&] { s.LoadSession("demo", "x"); }).Number(), vbErrTransport);
    EXPECT_THROW(shortLived.Start("0.0.0.0", 0), std::runtime_error);  // loopback only
}

TEST_F(ServiceEndToEnd, TheStandInKeepsOnlyTheLatestRequests) {
    movanta::standin::ServiceStandIn bounded;
    // With a limit of 3, only the latest three requests (c, d, e) are kept, while RequestCount
    // counts all five.
    bounded.SetRequestLimit(3);
    bounded.Start("127.0.0.1", 0, std::chrono::seconds(60));
    PointClientAt(bounded.HostAndPort());
    for (const char* name : {"a", "b", "c", "d", "e"}) {
        Session s;
        s.LoadSession(name, "x");
    }
    const auto kept = bounded.Requests();
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept.front().Value("Username"), "c");
    EXPECT_EQ(kept.back().Value("Username"), "e");
    EXPECT_EQ(bounded.RequestCount(), 5u);
    bounded.Stop();
}

TEST_F(ServiceEndToEnd, TheToolsCommandLines) {
    struct Case {
        std::string tool, args;
        int status;
        std::string said;  // on stderr for a refusal, on stdout for --help
    };
    // Each tool runs through the shell with stdout and stderr sent to files and stdin from
    // /dev/null, so none waits for input. --help must exit 0 and print usage on stdout. A bad
    // option must exit 2 with its message and the usage on stderr.
    const std::string folder = MOVANTA_PROGRAM_FOLDER;
    const Case cases[] = {
        {"movanta-service-standin", "--help", 0, "usage: movanta-service-standin"},
        {"movanta-service-standin", "--bogus 1", 2, "unknown option --bogus"},
        {"movanta-service-standin", "--port", 2, "option --port needs a value"},
        {"movanta-service-standin", "--port x80", 2, "option --port takes a port number"},
        {"movanta-service-standin", "--lifetime 0", 2, "option --lifetime takes"},
        {"movanta-website-standin", "--help", 0, "usage: movanta-website-standin"},
        {"movanta-website-standin", "--bogus 1", 2, "unknown option --bogus"},
        {"movanta-website-standin", "--port x", 2, "option --port takes a port number"},
        {"movanta-website-standin", "--lifetime", 2, "option --lifetime needs a value"},
        {"movanta-monitor-sim", "--help", 0, "usage: movanta-monitor-sim"},
        {"movanta-monitor-sim", "--bogus", 2, "unknown option --bogus"},
        {"movanta-monitor-sim", "--type", 2, "option --type needs a value"},
        {"movanta-monitor-sim", "--type 9", 2, "option --type takes a whole number from 0 to 5, not \"9\""},
        {"movanta-monitor-sim", "--baud fast", 2, "option --baud takes a whole number"},
        {"movanta-monitor-sim", "--fault noise", 2, "option --fault takes silence"},
    };
    movanta::test::TempDir out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tool + " " + c.args);
        const std::string command = folder + "/" + c.tool + " " + c.args + " >" + out.fileStr("out") + " 2>" +
                                    out.fileStr("err") + " </dev/null";
        const int raw = std::system(command.c_str());
        // std::system returns a wait status. WIFEXITED rules out a death by signal before the exit
        // code is read.
        ASSERT_TRUE(WIFEXITED(raw));
        EXPECT_EQ(WEXITSTATUS(raw), c.status);
        const std::string said = movanta::test::TempDir::read(out.fileStr(c.status == 0 ? "out" : "err"));
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        if (c.status != 0) {
            EXPECT_NE(said.find("usage: "), std::string::npos);
        }
    }
}

TEST_F(ServiceEndToEnd, TheWebSiteStandInProgramServesEverySiteUntilItIsStopped) {
    QProcess program;
    // Port 0 takes any free port. Stdout lines are read until the WebsiteScheme line arrives, and
    // each line with the prefix is split into a key and a value.
    program.start(QString(MOVANTA_PROGRAM_FOLDER) + "/movanta-website-standin", {"--port", "0", "--lifetime", "60"});
    ASSERT_TRUE(program.waitForStarted(10000));
    // Its lines for the client's configuration, the run command reads them.
    std::map<std::string, std::string> conf;
    std::string said;
    while (conf.count("WebsiteScheme") == 0 && program.waitForReadyRead(20000)) {
        while (program.canReadLine()) {
            const std::string line = program.readLine().trimmed().toStdString();
            said += line + "\n";
            const std::string prefix = "Add to the client's configuration: ";
            if (line.rfind(prefix, 0) != 0) continue;
            const size_t eq = line.find('=');
            // The key lies between the prefix and the first "=", and the value is everything after
            // that "=".
            conf[line.substr(prefix.size(), eq - prefix.size())] = line.substr(eq + 1);
        }
    }
    ASSERT_EQ(conf.size(), 5u) << said;
    EXPECT_EQ(conf["WebsiteScheme"], "http");
    const std::pair<const char*, const char*> pages[] = {{"WebsiteHost", "/MovantaUserManual.pdf"},
                                                         {"MakerSiteHost", "/faqs/comport"},
                                                         {"SupportSiteHost", "/knowledge/"},
                                                         {"SleepSiteHost", "/"}};
    for (const auto& [key, path] : pages) {
        SCOPED_TRACE(key);
        const std::string host = conf[key];
        ASSERT_EQ(host.rfind("127.0.0.1:", 0), 0u) << host;
        httplib::Client client("127.0.0.1", std::stoi(host.substr(10)));
        const auto got = client.Get(path);
        ASSERT_TRUE(got);
        EXPECT_EQ(got->status, 200);
        EXPECT_NE(got->body.find("(web site stand-in)"), std::string::npos) << got->body;
        // An unknown path gets 404, with the path HTML-escaped in the page.
        const auto missing = client.Get("/no<such>page");
        ASSERT_TRUE(missing);
        EXPECT_EQ(missing->status, 404);
        EXPECT_NE(missing->body.find("No page /no&lt;such&gt;page"), std::string::npos) << missing->body;
    }
    // terminate sends SIGTERM, and the program must exit normally with code 0.
    program.terminate();
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

TEST_F(ServiceEndToEnd, TheShippedConfigurationPointsAtTheStandInsDefaultPorts) {
    // Points the configuration variable at the shipped file and reloads it. The service must be
    // plain http on the default port. The sites must sit on consecutive ports from
    // kDefaultFirstPort, in kSites order, and the seed's Website must equal the configured host.
    setenv("MOVANTA_CONFIG", MOVANTA_SHIPPED_CONFIG, 1);
    platform::Config::Reload();
    const platform::Config& shipped = platform::Config::Get();
    EXPECT_EQ(shipped.Problem(), "");
    EXPECT_EQ(shipped.ServiceScheme(), "http");
    EXPECT_EQ(shipped.ServiceHost(), "127.0.0.1:" + std::to_string(movanta::standin::kDefaultPort));
    // The web pages over the plain http the web site stand-in serves.
    EXPECT_EQ(shipped.Value("WebsiteScheme"), "http");
    int port = movanta::website::kDefaultFirstPort;
    for (const movanta::website::Site site : movanta::website::kSites)
        EXPECT_EQ(shipped.Value(movanta::website::HostKey(site)), "127.0.0.1:" + std::to_string(port++));
    // The seed publishes the same web site.
    const auto seed = movanta::standin::LoadSeed(MOVANTA_STANDIN_SEED);
    for (const auto& [name, value] : seed.Versions) {
        if (name == "Website") {
            EXPECT_EQ(value, shipped.WebsiteHost());
        }
    }
    unsetenv("MOVANTA_CONFIG");
    platform::Config::Reload();
}

// The simulator's try-out line runs from any folder: it names the client by its whole path.
// Read by the shell, its words are the configuration the simulator wrote and the client,
// also where the temporary folder holds a blank, a quote or what the configuration file
// would read otherwise (a backslash, a comma, a semicolon); the client reads the roots of
// the simulated port from that file as they are.
TEST_F(ServiceEndToEnd, TheSimulatorsTryOutLineNamesTheWholePathOfTheClient) {
    movanta::test::TempDir elsewhere;
    // The four TMPDIR suffixes are none, a blank, a quote, and a mix of backslash, semicolon,
    // comma, ampersand, pipe and double quote. The simulator runs from another folder, and stdout
    // is read until the configuration line is complete.
    for (const std::string tmp : {"", "/tmp dir", "/it's tmp", "/a\\b;c,d&e|f\"g"}) {
        SCOPED_TRACE("TMPDIR under" + tmp);
        const std::string folder = elsewhere.str() + tmp;
        std::filesystem::create_directories(folder);
        QProcess sim;
        sim.setWorkingDirectory(elsewhere.path());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", QString::fromStdString(folder));
        sim.setProcessEnvironment(env);
        // Runs until it is ended: its folders are gone once it has stopped.
        sim.start(QString(MOVANTA_PROGRAM_FOLDER) + "/movanta-monitor-sim", {"--seconds", "60"});
        ASSERT_TRUE(sim.waitForStarted(30000));
        std::string said;
        size_t at = std::string::npos;
        while ((at = said.find("MOVANTA_CONFIG=")) == std::string::npos || said.find('\n', at) == std::string::npos) {
            if (!sim.waitForReadyRead(30000)) break;
            said += sim.readAllStandardOutput().toStdString();
        }
        // The guard ends the simulator on every exit from this loop body, including a failed
        // ASSERT. It uses terminate first and kill after 10 seconds.
        struct End {
            QProcess& p;
            ~End() {
                p.terminate();
                if (!p.waitForFinished(10000)) p.kill();
                p.waitForFinished(10000);
            }
        } end{sim};
        ASSERT_NE(at, std::string::npos) << said;
        const std::string line = said.substr(at, said.find('\n', at) - at);
        // The shell's own reading of the line: one word a line.
        QProcess shell;
        // bash evals the line into positional words and prints one a line. There must be exactly
        // two words: the configuration assignment under the folder, and an absolute path to the
        // client.
        shell.start("bash", {"-c", "eval \"set -- $1\" && printf '%s\\n' \"$@\"", "bash",
                             QString::fromStdString(line)});
        ASSERT_TRUE(shell.waitForFinished(30000));
        const QStringList words = QString::fromUtf8(shell.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(words.size(), 2) << line;
        const std::string conf = words[0].toStdString(), program = words[1].toStdString();
        ASSERT_EQ(conf.rfind("MOVANTA_CONFIG=" + folder + "/", 0), 0u) << line;
        EXPECT_EQ(program.front(), '/') << line;
        EXPECT_EQ(std::filesystem::weakly_canonical(program),
                  std::filesystem::weakly_canonical(std::string(MOVANTA_PROGRAM_FOLDER) + "/MovantaClient"))
            << line;
        // substr(15) drops the 15-character variable name and its "=", leaving the file path. The
        // configuration file must load with no problem.
        setenv("MOVANTA_CONFIG", conf.substr(15).c_str(), 1);
        platform::Config::Reload();
        EXPECT_EQ(platform::Config::Get().Problem(), "");
        // Both simulated roots must lie under the temporary folder and exist while the simulator
        // runs.
        for (const std::string& root : {platform::Config::Get().SysfsRoot(), platform::Config::Get().DevRoot()}) {
            EXPECT_EQ(root.rfind(folder + "/", 0), 0u) << root;
            EXPECT_TRUE(std::filesystem::is_directory(root)) << root;
        }
        unsetenv("MOVANTA_CONFIG");
        platform::Config::Reload();
    }
}

TEST_F(ServiceEndToEnd, TheToolsSeedFileReads) {
    // The seed needs at least four accounts and some users. Every user of a patient-id account
    // must have a HipaaID, and a non-numeric Height must throw.
    const auto store = movanta::standin::LoadSeed(MOVANTA_STANDIN_SEED);
    EXPECT_GE(store.Accounts.size(), 4u);
    EXPECT_FALSE(store.Users.empty());
    // The main window and the names window show a patient-ID account's users by their id.
    for (const auto& account : store.Accounts) {
        if (!account.UseHipaa) continue;
        for (const auto& user : store.Users) {
            if (user.AccountID == account.AccountID) {
                EXPECT_FALSE(user.HipaaID.empty()) << "user " << user.UserID << " of " << account.LoginID;
            }
        }
    }
    EXPECT_THROW(movanta::standin::ParseSeed("[user]\nHeight=tall\n"), std::runtime_error);
}

// ---- https ----------------------------------------------------------------------------

namespace {

// A self-signed certificate for 127.0.0.1, written as PEM files.
bool WriteSelfSignedCertificate(const std::string& certPath, const std::string& keyPath) {
    // Makes a 2048-bit RSA key and a certificate with serial 1, valid from now for one hour, with
    // CN 127.0.0.1. The certificate is its own issuer and is signed with SHA-256. It returns false
    // if either file cannot be opened or written, and frees the key and certificate afterwards.
    EVP_PKEY* key = EVP_RSA_gen(2048);
    X509* cert = X509_new();
    if (!key || !cert) return false;
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    X509_sign(cert, key, EVP_sha256());
    FILE* c = std::fopen(certPath.c_str(), "wb");
    FILE* k = std::fopen(keyPath.c_str(), "wb");
    const bool ok = c && k && PEM_write_X509(c, cert) && PEM_write_PrivateKey(k, key, nullptr, nullptr, 0, nullptr, nullptr);
    if (c) std::fclose(c);
    if (k) std::fclose(k);
    X509_free(cert);
    EVP_PKEY_free(key);
    return ok;
}

}  // namespace

TEST_F(ServiceEndToEnd, HttpsIsTheDefaultAndTheCertificateIsVerified) {
    platform::Config::Reload();
    platform::Config::SetForTesting("ServiceHost", standIn->HostAndPort());
    EXPECT_EQ(WebRequest::ServiceEndpoint(), "https://" + standIn->HostAndPort() + "/Service.asmx");
    // https to a plain http server: no fallback to http.
    Session s;
    // The TLS handshake with the plain http server fails, and the client does not retry over http,
    // so the server records no request.
    EXPECT_EQ(ErrorOf([&] { s.LoadSession("demo", "s3cret&pw"); }).Number(), vbErrTransport);
    EXPECT_TRUE(standIn->Requests().empty());

    // A server with a certificate nobody vouches for gets no request.
    const std::string cert = folder.fileStr("cert.pem"), key = folder.fileStr("key.pem");
    ASSERT_TRUE(WriteSelfSignedCertificate(cert, key));
    httplib::SSLServer tls(cert.c_str(), key.c_str());
    ASSERT_TRUE(tls.is_valid());
    std::atomic<int> handled{0};
    tls.Post(".*", [&](const httplib::Request&, httplib::Response& res) {
        ++handled;
        res.set_content("", "text/xml");
    });
    // Port 0 takes a free port, and the server listens on its own thread. It is stopped and joined
    // before the checks. handled staying 0 shows that verification failed before any request was
    // sent.
    const int port = tls.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { tls.listen_after_bind(); });
    platform::Config::SetForTesting("ServiceHost", "127.0.0.1:" + std::to_string(port));
    const VbError e = ErrorOf([&] { s.LoadSession("demo", "s3cret&pw"); });
    tls.stop();
    serving.join();
    EXPECT_EQ(e.Number(), vbErrTransport);
    EXPECT_EQ(handled.load(), 0);
    EXPECT_EQ(e.Description().find("s3cret"), std::string::npos);
}
