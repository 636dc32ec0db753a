#pragma once
// The web site stand-in on loopback, and a real headless browser (Debian's chromium) that
// loads a page file until the site got a post, or loads an address and gives its DOM: the
// pages the client writes for the browser and the pages its links open are tried as a
// browser reads them.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <chrono>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tools/website-standin/WebSiteStandIn.h"

namespace movanta::test {

// The web site stand-in's sites on free ports of loopback, for one test.
class WebSiteStandIn {
public:
    using Received = website::Received;
    WebSiteStandIn() { site_.Start(0, std::chrono::seconds(300)); }
    int Port(website::Site site = website::Site::Web) const { return site_.Port(site); }
    std::string Host(website::Site site = website::Site::Web) const { return site_.Host(site); }
    std::vector<Received> Got() const { return site_.Got(); }

private:
    website::WebSiteStandIn site_;
};

// Debian's chromium, headless, with a profile of its own and nothing fetched but the page.
class HeadlessBrowser {
public:
    explicit HeadlessBrowser(const QStringList& arguments) {
        const QString chromium = QStandardPaths::findExecutable("chromium");
        EXPECT_FALSE(chromium.isEmpty()) << "Debian's chromium is needed (scripts/deps.sh installs it)";
        if (chromium.isEmpty()) return;
        process.setProcessChannelMode(QProcess::SeparateChannels);
        process.start(chromium, QStringList{"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                            "--no-first-run", "--disable-background-networking",
                                            "--disable-component-update", "--disable-sync",
                                            "--user-data-dir=" + profile_.path()} +
                                    arguments);
        started = process.waitForStarted(10000);
        EXPECT_TRUE(started);
    }
    ~HeadlessBrowser() {
        if (process.state() == QProcess::NotRunning) return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    QProcess process;
    bool started = false;

private:
    TempDir profile_;
};

// Loads the file in headless chromium until the site got a post (at most 60 s).
inline std::vector<WebSiteStandIn::Received> Browse(const std::string& file, WebSiteStandIn& site) {
    HeadlessBrowser browser({QUrl::fromLocalFile(QString::fromStdString(file)).toString()});
    if (!browser.started) return {};
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (site.Got().empty() && std::chrono::steady_clock::now() < until &&
           browser.process.state() != QProcess::NotRunning)
        browser.process.waitForFinished(100);
    const auto got = site.Got();
    if (got.empty())
        ADD_FAILURE() << "the browser posted nothing:\n"
                      << browser.process.readAllStandardOutput().toStdString()
                      << browser.process.readAllStandardError().toStdString();
    return got;
}

// The DOM of the address as headless chromium built it (at most 60 s); empty on failure.
inline std::string DumpDom(const std::string& url) {
    HeadlessBrowser browser({"--dump-dom", QString::fromStdString(url)});
    if (!browser.started) return {};
    if (!browser.process.waitForFinished(60000)) {
        ADD_FAILURE() << "the browser did not end within 60 s on " << url;
        return {};
    }
    return browser.process.readAllStandardOutput().toStdString();
}

}  // namespace movanta::test
