#pragma once
// The uploads' tests stand on: a temporary program folder with its "files" folder, the
// service stand-in on loopback with one account and one user signed in, a U.S. locale,
// the main window's run state at its start values, and data files written to order.
#include <gtest/gtest.h>

#include <QDir>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "account/Session.h"
#include "runstate/MainState.h"
#include "platform/Config.h"
#include "platform/Locale.h"
#include "tests/device/DeviceTestBase.h"
#include "tools/service-standin/ServiceStandIn.h"

namespace movanta::test {

// A data file as the downloads write it: the header and one record a line.
struct DataFileContent {
    int type = 2;  // 2: the heart-rate family's title and first-start line
    int mode = 3;  // steps and heart rate
    std::string startTime = "09:00:00";
    std::string startDate = "12/14/2026";
    std::string period = "00:01:00";
    int firstStart = 0;
    std::vector<std::vector<int>> records;

    std::string Text() const {
        std::string t;
        auto line = [&](const std::string& l) { t += l + "\r\n"; };
        line(type == 2 ? "------------ Data File Created By Movanta Tamber -----------"
                       : "------------ Data File Created By Movanta ZQ5P -----------");
        line("Serial Number: MV0000123");
        line("Start Time " + startTime);
        line("Start Date " + startDate);
        line("Epoch Period (hh:mm:ss) " + period);
        line("Download Time 10:30:00");
        line("Download Date 12/15/2026");
        line("Current Memory Address: 2048");
        line("Current Battery Voltage: 3.7     Mode = " + std::to_string(mode));
        if (type == 2) line("First Start Time: " + std::to_string(firstStart));
        line(std::string(50, '-'));
        for (const auto& r : records) {
            std::string l;
            char f[16];
            for (int v : r) {
                std::snprintf(f, sizeof f, "%8d", v);
                l += f;
            }
            line(l);
        }
        return t;
    }
    // n records of counts c, steps s, heart rate h (and the second count and steps of
    // the heart-rate family equal to them).
    DataFileContent& Fill(int n, int c, int s, int h) {
        for (int i = 0; i < n; ++i) records.push_back(type == 2 ? std::vector<int>{c, s, h, c, s} : std::vector<int>{c, s, h});
        return *this;
    }
};

// Account "demo" (57) with its user 101, Ann Lee.
inline standin::Store UploadSeed() {
    standin::Store s;
    standin::Account a;
    a.AccountID = 57;
    a.LoginID = "demo";
    a.Password = "demo";
    s.Accounts = {a};
    standin::User u;
    u.UserID = 101;
    u.AccountID = 57;
    u.LastName = "Lee";
    u.FirstName = "Ann";
    u.DateOfBirth = standin::Stamp{1970, 1, 5, 0, 0};
    u.Weight = 150;
    u.Height = 70;
    u.Sex = "F";
    u.Race = "Other";
    s.Users = {u};
    return s;
}

class UploadTest : public DeviceTest {
protected:

    void SetUp() override {
        DeviceTest::SetUp();
        ResetMainState();
        QDir(folder.path()).mkpath("files");
        platform::SetLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates));
        gShortDateFormat = "M/d/yyyy";
        gUserHeight = 70;
        gCurrentUserID = 101;
        service.Start("127.0.0.1", 0, std::chrono::seconds(120));
        platform::Config::SetForTesting("ServiceScheme", "http");
        platform::Config::SetForTesting("ServiceHost", service.HostAndPort());
        platform::Config::SetForTesting("ServiceNamespace", service.Namespace());
        // Generous: a busy machine may keep the stand-in from answering within a second.
        // A test that waits out a silent service sets the one second itself.
        platform::Config::SetForTesting("ConnectTimeoutSeconds", "10");
        platform::Config::SetForTesting("RequestTimeoutSeconds", "60");
        gSession = std::make_shared<Session>();
        gSession->LoadSession("demo", "demo");
        ASSERT_TRUE(gSession->Valid);
        service.ClearRequests();
    }
    void TearDown() override {
        for (const auto& r : service.ProtocolRefusals()) ADD_FAILURE() << r.Operation << ": " << r.Reason;
        service.Stop();
        gSession.reset();
        ResetMainState();
        platform::ResetLocale();
        DeviceTest::TearDown();
    }

    std::string WriteDataFile(const DataFileContent& content, const std::string& name = "temp.dat") {
        return folder.write("files/" + name, content.Text());
    }
    std::vector<std::string> Operations() const {
        std::vector<std::string> ops;
        for (const auto& r : service.Requests()) ops.push_back(r.Operation);
        return ops;
    }
    std::vector<standin::RecordedRequest> Requests(const std::string& op) const {
        std::vector<standin::RecordedRequest> out;
        for (const auto& r : service.Requests())
            if (r.Operation == op) out.push_back(r);
        return out;
    }
    // The lines of one UploadData request's Data.
    static std::vector<std::string> Lines(const standin::RecordedRequest& r) {
        std::vector<std::string> out;
        const std::string d = r.Value("Data");
        for (size_t at = 0; at < d.size();) {
            size_t e = d.find("\r\n", at);
            if (e == std::string::npos) e = d.size();
            if (e > at) out.push_back(d.substr(at, e - at));
            at = e + 2;
        }
        return out;
    }
    // The minutes of the user's epochs on the stand-in, without repeats.
    std::set<int64_t> StoredMinutes() const {
        std::set<int64_t> m;
        for (const auto& e : service.Snapshot().Epochs) m.insert(e.When.Minutes());
        return m;
    }

    standin::ServiceStandIn service{UploadSeed()};
};

}  // namespace movanta::test
