#pragma once
// The service stand-in on loopback with the client pointed at it over plain http, a
// temporary program folder (so the log can be read), and a small seed.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "account/Session.h"
#include "account/SoapMessage.h"
#include "common/Error.h"
#include "platform/Config.h"
#include "platform/ProgramFolder.h"
#include "tests/support/TempDir.h"
#include "tools/service-standin/ServiceStandIn.h"

namespace movanta::test {

// Parsed by standin::ParseSeed in SetUp. A section header repeats once per record, so this gives
// three accounts, two users of account 57 and one calibration of user 101. The '&' in the demo
// password has to be escaped in XML, so every sign-in also tests that escaping.
inline const char* kServiceSeed = R"(
[versions]
FirmwareVersion=1.2.3
SoftwareVersion=1.0.0
MustHaveSoftware=1.0.0
FirmwareLocaiton=/downloads/Tamber 1.2.3.txt
Website=www.movanta.example
[account]
AccountID=57
LoginID=demo
Password=s3cret&pw
FirstName=Dana
LastName=Demo
[account]
AccountID=58
LoginID=clinic
Password=clinic
UseHipaa=true
GroupID=4
[account]
AccountID=59
LoginID=moved
Password=moved
MigrateID=3
MigrateURL=https://www.movanta.example/moved.asp
MigrateMessage=Your account has moved.
[user]
UserID=101
AccountID=57
LastName=Lee
FirstName=Ann
DateOfBirth=1970-01-05
Weight=150.5
Height=66
Sex=F
Race=Caucasian
BMI=24.3
BMR=1450
InCaseOfEmergency=5551234567
[user]
UserID=102
AccountID=57
LastName=Kim
FirstName=Bo
DateOfBirth=1982-11-30
Weight=180
Height=71
Sex=M
BMR=1780
[calibration]
UserID=101
DateOfCalibration=2009-06-01
WalkSlope=0.0042
RunSlope=0.009
RunIntercept=-0.8
JogSlope=0
JogIntercept=0
)";

class ServiceTest : public ::testing::Test {
protected:
    static constexpr const char* kNamespace = "http://www.movanta.example/";

    void SetUp() override {
        standIn = std::make_unique<standin::ServiceStandIn>(standin::ParseSeed(kServiceSeed), kNamespace);
        // Port 0 lets the system pick a free port, which HostAndPort then reports for the client.
        standIn->Start("127.0.0.1", 0, std::chrono::seconds(60));
        PointClientAt(standIn->HostAndPort());
        platform::SetAppPathForTesting(folder.str(), "MovantaClient");
        // A sign-in in another locale can leave ',' in this global, so each test starts again from
        // '.'.
        gDecimalSeparator = std::string(1, '.');
    }
    void TearDown() override {
        EXPECT_TRUE(standIn->ProtocolRefusals().empty()) << FirstRefusal();
        standIn->Stop();
        // Reloading drops the values PointClientAt set, so they do not carry into the next test.
        platform::Config::Reload();
        platform::SetAppPathForTesting("");
    }

    static void PointClientAt(const std::string& hostAndPort) {
        platform::Config::SetForTesting("ServiceScheme", "http");
        platform::Config::SetForTesting("ServiceHost", hostAndPort);
        platform::Config::SetForTesting("ServiceNamespace", kNamespace);
        platform::Config::SetForTesting("ConnectTimeoutSeconds", "5");
        platform::Config::SetForTesting("RequestTimeoutSeconds", "20");
    }

    std::string FirstRefusal() const {
        const auto r = standIn->ProtocolRefusals();
        return r.empty() ? "" : r.front().Operation + ": " + r.front().Reason;
    }

    // A signed-in session of the demo account.
    Session SignIn(const std::string& login = "demo", const std::string& password = "s3cret&pw") {
        // The function returns a value, so the check is an EXPECT; gtest allows ASSERT only in
        // functions that return void.
        Session s;
        s.LoadSession(login, password);
        EXPECT_TRUE(s.Valid);
        return s;
    }

    // The last request the stand-in received.
    standin::RecordedRequest Last() const {
        const auto all = standIn->Requests();
        // With no request recorded yet, a default RecordedRequest comes back rather than an error.
        return all.empty() ? standin::RecordedRequest() : all.back();
    }

    std::string LogText() const { return TempDir::read(folder.fileStr("MovantaClient.log")); }

    // A response envelope around a body, as the service writes it.
    static std::string Envelope(const std::string& inner, const std::string& prefix = "soap") {
        // The prefix is bound by its own xmlns attribute, so a test can pass a prefix other than
        // "soap" and still get a valid envelope.
        return "<?xml version=\"1.0\" encoding=\"utf-8\"?><" + prefix + ":Envelope xmlns:" + prefix +
               "=\"http://schemas.xmlsoap.org/soap/envelope/\"><" + prefix + ":Body>" + inner + "</" + prefix +
               ":Body></" + prefix + ":Envelope>";
    }
    // For example, Result("RetrieveUsers", "<User/>") puts <RetrieveUsersResponse
    // xmlns=...><RetrieveUsersResult><User/></RetrieveUsersResult></RetrieveUsersResponse> inside
    // the Body; the namespace written here is the same text as kNamespace.
    static std::string Result(const std::string& op, const std::string& children) {
        return Envelope("<" + op + "Response xmlns=\"http://www.movanta.example/\"><" + op + "Result>" + children +
                        "</" + op + "Result></" + op + "Response>");
    }

    // Members are destroyed in reverse order, so standIn goes before the temporary folder.
    TempDir folder;
    std::unique_ptr<standin::ServiceStandIn> standIn;
};

}  // namespace movanta::test
