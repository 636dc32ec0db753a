#pragma once
// The account windows' tests against the service stand-in on loopback: the client's
// configuration points at it over plain http, with a one-second request time-out.
#include "tests/account/AccountUiFixture.h"
#include "tools/service-standin/ServiceStandIn.h"

namespace movanta::test {

class StandInTest : public AccountUiTest {
protected:
    StandInTest() : service(Seed()) {}
    // Tests of other windows bring their own accounts.
    explicit StandInTest(standin::Store store) : service(std::move(store)) {}

    // Account 57 "ann" (two users), 58 "moved" (migrated), 59 "fresh" (unconfirmed), 60
    // "clinic" (patient-ID mode: user 1101 still named, 1102 already "HIPAA").
    static standin::Store Seed() {
        standin::Store s;
        standin::Account ann;
        ann.AccountID = 57;
        ann.LoginID = "ann";
        ann.Password = "s3cret&<x>";
        ann.GroupID = 4;
        standin::Account moved;
        moved.AccountID = 58;
        moved.LoginID = "moved";
        moved.Password = "pw";
        moved.MigrateID = 3;
        moved.MigrateURL = "https://new.example/moved?a=1&b=2";
        moved.MigrateMessage = "<b>Your account</b> has moved & more";
        standin::Account fresh;
        fresh.AccountID = 59;
        fresh.LoginID = "fresh";
        fresh.Password = "pw";
        fresh.Confirmed = false;
        standin::Account clinic;
        clinic.AccountID = 60;
        clinic.LoginID = "clinic";
        clinic.Password = "pw";
        clinic.UseHipaa = true;
        s.Accounts = {ann, moved, fresh, clinic};
        s.Users = {MakeUser(1001, 57, "Lee", "Ann", ""), MakeUser(1002, 57, "Kim", "Bo", ""),
                   MakeUser(1101, 60, "Stone", "Cy", "P1101"), MakeUser(1102, 60, "HIPAA", "HIPAA", "P1102")};
        return s;
    }
    static standin::User MakeUser(int32_t id, int32_t account, const char* last, const char* first,
                                  const char* hipaa) {
        standin::User u;
        u.UserID = id;
        u.AccountID = account;
        u.LastName = last;
        u.FirstName = first;
        u.DateOfBirth = standin::Stamp{1970, 1, 5, 0, 0};
        u.Weight = 150.5;
        u.Height = 70;
        u.Sex = "F";
        u.Race = "Other";
        u.BMI = 21.6;
        u.BMR = 1400.25;
        u.InCaseOfEmergency = "5551234567";
        u.HipaaID = hipaa;
        return u;
    }

    void SetUp() override {
        AccountUiTest::SetUp();
        service.Start("127.0.0.1", 0, std::chrono::seconds(60));
        PointAt(service.HostAndPort());
        // One answered request before the test: a stand-in stopped before its accept loop
        // has started would never stop (the server library misses that stop).
        WebRequest::PostSoapRequest(WebRequest::ServiceEndpoint(), WebRequest::SoapAction("RetrieveVersions"), "");
        service.ClearRequests();
    }
    void TearDown() override {
        // Whatever the client sent, the service could read it.
        for (const auto& r : service.ProtocolRefusals()) ADD_FAILURE() << r.Operation << ": " << r.Reason;
        service.Stop();
        AccountUiTest::TearDown();
    }
    void PointAt(const std::string& hostAndPort) {
        platform::Config::SetForTesting("ServiceScheme", "http");
        platform::Config::SetForTesting("ServiceHost", hostAndPort);
        platform::Config::SetForTesting("ServiceNamespace", service.Namespace());
        // Generous: a busy machine may keep the stand-in from answering within a second.
        // A test that waits out a silent service sets the one second itself.
        platform::Config::SetForTesting("ConnectTimeoutSeconds", "10");
        platform::Config::SetForTesting("RequestTimeoutSeconds", "60");
    }
    std::vector<std::string> Operations() {
        std::vector<std::string> ops;
        for (const auto& r : service.Requests()) ops.push_back(r.Operation);
        return ops;
    }
    // Signs in straight through the records, as the sign-in leaves them.
    void SessionFor(const std::string& user, const std::string& password) {
        gSession = std::make_shared<Session>();
        gSession->LoadSession(user, password);
        ASSERT_TRUE(gSession->Valid);
    }

    standin::ServiceStandIn service;
};

}  // namespace movanta::test
