#pragma once
// A stand-in for a proxy that the environment names (http_proxy, https_proxy, ALL_PROXY):
// a server on 127.0.0.1 that forwards nothing. It keeps what each request that reaches it
// says up to the end of its head (and the body a plain request announces), and answers
// "502 Bad Gateway", so that a test sees whether, and what, a request sent through a proxy.
// It stops with the object, or by itself at the end of its lifetime.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace movanta::test {

class ProxyStandIn {
public:
    explicit ProxyStandIn(int lifetimeSeconds = 120) {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 16) != 0 ||
            ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || ::pipe(stop_) != 0)
            throw std::runtime_error("the proxy stand-in could not listen on 127.0.0.1");
        port_ = ntohs(a.sin_port);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(lifetimeSeconds);
        thread_ = std::thread([this, end] { Serve(end); });
    }
    ~ProxyStandIn() {
        const char stop = 1;
        (void)!::write(stop_[1], &stop, 1);
        thread_.join();
        ::close(listen_);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    ProxyStandIn(const ProxyStandIn&) = delete;
    ProxyStandIn& operator=(const ProxyStandIn&) = delete;

    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // What each request that reached it said, in order.
    std::vector<std::string> Requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void Serve(std::chrono::steady_clock::time_point end) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return;
            pollfd fds[2] = {{listen_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
            if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) continue;
            if (fds[1].revents) return;
            const int c = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) continue;
            const std::string said = ReadRequest(c);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                requests_.push_back(said);
            }
            static const char answer[] = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
            (void)!::send(c, answer, sizeof answer - 1, MSG_NOSIGNAL);
            ::close(c);
        }
    }
    // The head and the announced body, as far as they come within a few seconds of quiet.
    static std::string ReadRequest(int c) {
        std::string got;
        char buf[4096];
        size_t want = std::string::npos;
        while (got.size() < want && got.size() < (1u << 20)) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<size_t>(n));
            const size_t head = got.find("\r\n\r\n");
            if (head != std::string::npos && want == std::string::npos) {
                size_t length = 0;
                const size_t at = got.find("Content-Length: ");
                if (at != std::string::npos && at < head) length = std::strtoul(got.c_str() + at + 16, nullptr, 10);
                want = head + 4 + length;
            }
        }
        return got;
    }

    int listen_ = -1;
    int stop_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

// Sets an environment variable (or removes it, for nullptr) while the object lives.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        had_ = std::getenv(name) != nullptr;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~EnvVar() {
        if (had_) ::setenv(name_.c_str(), saved_.c_str(), 1);
        else ::unsetenv(name_.c_str());
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    std::string name_, saved_;
    bool had_ = false;
};

// Every proxy variable of the environment names the stand-in, and nothing is exempt.
class ProxiedEnvironment {
public:
    explicit ProxiedEnvironment(const ProxyStandIn& proxy)
        : url_(proxy.Url()),
          http_("http_proxy", url_.c_str()),
          https_("https_proxy", url_.c_str()),
          httpsUpper_("HTTPS_PROXY", url_.c_str()),
          all_("ALL_PROXY", url_.c_str()),
          allLower_("all_proxy", url_.c_str()),
          no_("no_proxy", nullptr),
          noUpper_("NO_PROXY", nullptr) {}

private:
    std::string url_;
    EnvVar http_, https_, httpsUpper_, all_, allLower_, no_, noUpper_;
};

}  // namespace movanta::test
