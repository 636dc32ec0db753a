#pragma once
// The web site's sign-in page on loopback, and a real headless browser (Debian's
// chromium) that loads a page file until the site got a post: the pages the client
// writes for the browser are tried as a browser reads them.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <chrono>
#include <httplib.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"

namespace movanta::test {

// Records what each POST to "/logIn.asp" brought, from its address and its form.
class WebSiteStandIn {
public:
    struct Received {
        std::string loginID, password, hipaa, excludeDays, enterDays, query;
        bool hasHipaa = false;
    };
    WebSiteStandIn() {
        server_.Post("/logIn.asp", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex_);
            Received r;
            r.loginID = req.get_param_value("LoginID");
            r.password = req.get_param_value("Password");
            r.hipaa = req.get_param_value("HIPAA");
            r.hasHipaa = req.has_param("HIPAA");
            r.excludeDays = req.get_param_value("excludeDays");
            r.enterDays = req.get_param_value("EnterDays");
            r.query = req.target;
            received_.push_back(r);
            res.set_content("<html><body>signed in</body></html>", "text/html");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~WebSiteStandIn() {
        server_.stop();
        thread_.join();
    }
    int Port() const { return port_; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::vector<Received> Got() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<Received> received_;
};

// Loads the file in headless chromium until the site got a post (at most 60 s).
inline std::vector<WebSiteStandIn::Received> Browse(const std::string& file, WebSiteStandIn& site) {
    const QString chromium = QStandardPaths::findExecutable("chromium");
    EXPECT_FALSE(chromium.isEmpty()) << "Debian's chromium is needed (scripts/deps.sh installs it)";
    if (chromium.isEmpty()) return {};
    TempDir profile;
    QProcess browser;
    browser.setProcessChannelMode(QProcess::MergedChannels);
    browser.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                             "--disable-background-networking", "--disable-component-update", "--disable-sync",
                             "--user-data-dir=" + profile.path(),
                             QUrl::fromLocalFile(QString::fromStdString(file)).toString()});
    EXPECT_TRUE(browser.waitForStarted(10000));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (site.Got().empty() && std::chrono::steady_clock::now() < until && browser.state() != QProcess::NotRunning)
        browser.waitForFinished(100);
    const auto got = site.Got();
    browser.terminate();
    if (!browser.waitForFinished(5000)) {
        browser.kill();
        browser.waitForFinished(5000);
    }
    if (got.empty()) ADD_FAILURE() << "the browser posted nothing:\n" << browser.readAll().toStdString();
    return got;
}

}  // namespace movanta::test
