// The HTTP(S) transfers of the upgrader and the firmware file over a real loopback
// server and a proxy stand-in: where plain http may go, and that what goes to this
// computer never passes through a proxy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include <stdexcept>
#include <thread>

#include "platform/Transfer.h"
#include "tests/support/ProxyStandIn.h"

using namespace platform;
using movanta::test::ProxiedEnvironment;
using movanta::test::ProxyStandIn;

namespace {

// A plain http server on one loopback address; it stops with the object.
class LoopbackServer {
public:
    explicit LoopbackServer(const char* address) {
        port_ = server_.bind_to_any_port(address);
        if (port_ <= 0) throw std::runtime_error(std::string("cannot listen on ") + address);
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~LoopbackServer() {
        server_.stop();
        thread_.join();
    }
    httplib::Server& Http() { return server_; }
    int Port() const { return port_; }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

TransferOptions Plain(bool allowPlainHttp) {
    TransferOptions o;
    o.userAgent = "transfer test";
    o.allowPlainHttp = allowPlainHttp;
    o.connectTimeoutSeconds = 10;
    o.totalTimeoutSeconds = 30;
    return o;
}

}  // namespace

// Plain http only to this computer, also after a redirect; and nothing meant for this
// computer goes to the proxy the environment names, while another computer's https does.
TEST(Transfer, PlainHttpGoesOnlyToThisComputerAndPastAnyProxy) {
    ProxyStandIn proxy;
    LoopbackServer local("127.0.0.2");
    const std::string here = "http://127.0.0.2:" + std::to_string(local.Port());
    local.Http().Get("/file", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("local bytes", "application/octet-stream");
    });
    local.Http().Get("/near", [here](const httplib::Request&, httplib::Response& res) { res.set_redirect(here + "/file"); });
    local.Http().Get("/away", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://www.movanta.example/file");
    });
    ProxiedEnvironment proxied(proxy);
    const std::string away = "plain http goes only to a host on this computer, not to www.movanta.example";
    struct Case {
        std::string url;
        bool allowPlainHttp;
        std::string body, error;  // the body when it succeeds, else the error
    };
    for (const Case& c : {Case{here + "/file", true, "local bytes", ""}, Case{here + "/near", true, "local bytes", ""},
                          Case{here + "/file", false, "", "the address " + here + "/file is not https"},
                          Case{"http://www.movanta.example/file", true, "", away}, Case{here + "/away", true, "", away},
                          Case{"http://127.0.0.1@www.movanta.example/file", true, "", "plain http goes only to a host on "
                                                                                      "this computer, not to "
                                                                                      "127.0.0.1@www.movanta.example"}}) {
        SCOPED_TRACE(c.url);
        std::string body;
        const TransferResult r = FetchText(c.url, Plain(c.allowPlainHttp), 1000, body);
        EXPECT_EQ(r.ok, c.error.empty()) << r.error;
        EXPECT_EQ(body, c.body);
        EXPECT_EQ(r.error, c.error);
    }
    for (const auto& r : proxy.Requests()) ADD_FAILURE() << "through the proxy: " << r;

    std::string body;
    EXPECT_FALSE(FetchText("https://www.movanta.example/file", Plain(false), 1000, body).ok);
    const auto through = proxy.Requests();
    ASSERT_EQ(through.size(), 1u);
    EXPECT_THAT(through[0], ::testing::StartsWith("CONNECT www.movanta.example:443 "));
}
