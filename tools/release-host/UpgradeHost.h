#pragma once
// The download host of the local release host and of the upgrade tests: an HTTPS server
// on 127.0.0.1 with a certificate made at run time, serving the files put into it, and a
// publisher's signing key made on the spot that signs the release lists under
// /downloads/releases/. The server stops with the object, and by itself at the end of its
// lifetime.
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "upgrader/ReleaseList.h"

namespace httplib {
class SSLServer;
}

namespace movanta::releasehost {

// A self-signed certificate for 127.0.0.1 (and 127.0.0.2, another address of this
// computer) and an Ed25519 signing key, made once per
// program in a temporary folder.
class HostKeys {
public:
    static const HostKeys& Get();
    std::string certFile;         // PEM certificate (also the trusted CA file)
    std::string keyFile;          // its PEM private key
    std::string publicKeyBase64;  // the signing key's public half: base64 of its DER form
    std::string publicKeyPem;
    // Detached Ed25519 signature of the bytes with the test signing key (64 bytes).
    std::string Sign(const std::string& data) const;
    // The same with a second, unrelated key: a signature that must not verify.
    std::string SignWithOtherKey(const std::string& data) const;

private:
    HostKeys();
    void* signKey_ = nullptr;
    void* otherKey_ = nullptr;
    std::string dir_;
};

class UpgradeHost {
public:
    // port 0: any free port; address: the loopback address it listens on.
    explicit UpgradeHost(int port = 0, int lifetimeSeconds = 120, const std::string& address = "127.0.0.1");
    ~UpgradeHost();
    UpgradeHost(const UpgradeHost&) = delete;
    UpgradeHost& operator=(const UpgradeHost&) = delete;

    int Port() const { return port_; }
    std::string Host() const { return address_ + ":" + std::to_string(port_); }

    // Serves body at path with the status.
    void Put(const std::string& path, const std::string& body, int status = 200);
    // Serves the files of a release under /downloads/upgrades/, and its signed list as
    // /downloads/releases/<release>.list and .list.sig.
    void PublishRelease(const std::string& release, const std::map<std::string, std::string>& files);
    // Serves an upgrade file under /downloads/upgrades/ and puts it into the host's
    // release: a request for /downloads/releases/<R>.list (or .list.sig) that nothing was
    // put at gets the signed list of release R with every file put so far.
    void PutSigned(const std::string& name, const std::string& body);
    // The list of release with every file PutSigned put, as the host serves it.
    std::string ReleaseListOf(const std::string& release) const;
    // Serves text and sig as the list of release and its signature, whatever PutSigned put.
    void PutList(const std::string& release, const std::string& text, const std::string& sig);
    // Serves nothing more at path (a 404); a file stays in the host's release.
    void Remove(const std::string& path);
    // Announces declaredLength bytes but sends only body, then drops the connection.
    void PutTruncated(const std::string& path, const std::string& body, size_t declaredLength);
    // Sends bytes without announcing a length, until the client hangs up (or 16 MB).
    void PutEndless(const std::string& path);
    // Runs hook with the path of each request, on the server's thread, before it is
    // answered (empty: none); the client waits for its answer meanwhile.
    void BeforeServing(std::function<void(const std::string& path)> hook);
    // Bytes sent for the path so far.
    size_t Sent(const std::string& path) const;

    struct Request {
        std::string path;       // decoded
        std::string userAgent;
    };
    std::vector<Request> Requests() const;
    // How many requests asked for the path.
    int Count(const std::string& path) const;

private:
    struct Entry {
        std::string body;
        int status = 200;
        size_t declared = 0;  // > body.size(): truncated
        bool endless = false;
    };
    std::unique_ptr<httplib::SSLServer> server_;
    std::thread thread_;
    std::thread watchdog_;
    int port_ = 0;
    std::string address_;
    mutable std::mutex mutex_;
    // A list of the host's release for a request path, when it asks for one; lock held.
    bool GeneratedList(const std::string& path, Entry& out) const;
    std::string ListTextLocked(const std::string& release) const;

    std::map<std::string, Entry> entries_;
    std::map<std::string, upgrader::ReleaseEntry> release_;  // what PutSigned put
    std::vector<Request> requests_;
    std::function<void(const std::string&)> beforeServing_;
    std::map<std::string, size_t> sent_;
    bool stopping_ = false;
    std::condition_variable stopCv_;
};

}  // namespace movanta::releasehost
