/*
 * Runs an HTTPS file server on a loopback address for upgrade tests, using key material that
 * HostKeys generates once per program. HostKeys writes a self-signed P-256 certificate and key to
 * a temporary folder. It also keeps two Ed25519 keys: one whose public half clients are given, and
 * one whose signatures must fail. UpgradeHost answers every GET from a single handler, which
 * records the request and looks in entries_ (filled by Put and its variants). When nothing is
 * there, it falls back to lists generated from the files PutSigned recorded. The shared maps are
 * guarded by mutex_, which is used by the server thread, the watchdog thread and callers alike;
 * the watchdog stops the server when the lifetime ends or the destructor asks.
 */
#include "UpgradeHost.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <stdexcept>

#include "upgrader/ReleaseList.h"
#include "upgrader/Signature.h"

namespace movanta::releasehost {

namespace {
// write must return 1, the success value of OpenSSL's PEM_write functions; any other result, or a
// failed fopen, throws.
void WritePem(const std::string& path, const std::function<int(FILE*)>& write) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f || write(f) != 1) throw std::runtime_error("cannot write " + path);
    std::fclose(f);
}

std::string SignWith(EVP_PKEY* key, const std::string& data) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // Ed25519 signatures are 64 bytes. len carries the buffer size in and the written size out.
    unsigned char sig[64];
    size_t len = sizeof sig;
    // Ed25519 takes a null digest and must be used with the one-shot EVP_DigestSign.
    if (EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, key) != 1 ||
        EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
        throw std::runtime_error("signing failed");
    EVP_MD_CTX_free(ctx);
    return std::string(reinterpret_cast<char*>(sig), len);
}
}  // namespace

const HostKeys& HostKeys::Get() {
    // Built once, on the first call, so every host in a program shares one certificate and one
    // signing key.
    static HostKeys keys;
    return keys;
}

HostKeys::HostKeys() {
    // Static, so the folder and the PEM files in it outlive the constructor.
    static QTemporaryDir dir(QDir::tempPath() + "/upgrade-keys-XXXXXX");
    dir_ = dir.path().toStdString();
    certFile = dir_ + "/cert.pem";
    keyFile = dir_ + "/key.pem";

    EVP_PKEY* tlsKey = EVP_EC_gen("P-256");
    X509* x = X509_new();
    // The value 2 means X.509 v3, which the extensions below require.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // The certificate is valid from one hour before creation to one day after.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_set_pubkey(x, tlsKey);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    // The issuer equals the subject, so the certificate is self-signed.
    X509_set_issuer_name(x, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // Both issuer and subject are x, so the extensions are resolved against the certificate
    // itself.
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    for (auto [nid, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1,IP:127.0.0.2"}, {NID_basic_constraints, "critical,CA:TRUE"},
                              {NID_key_usage, "critical,digitalSignature,keyCertSign"}}) {
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        X509_add_ext(x, ext, -1);
        X509_EXTENSION_free(ext);
    }
    X509_sign(x, tlsKey, EVP_sha256());
    WritePem(certFile, [&](FILE* f) { return PEM_write_X509(f, x); });
    WritePem(keyFile, [&](FILE* f) { return PEM_write_PrivateKey(f, tlsKey, nullptr, nullptr, 0, nullptr, nullptr); });
    X509_free(x);
    EVP_PKEY_free(tlsKey);

    // Two unrelated keys: sign is published through publicKeyBase64 and publicKeyPem, while other
    // only feeds SignWithOtherKey.
    EVP_PKEY* sign = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    EVP_PKEY* other = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    signKey_ = sign;
    otherKey_ = other;
    unsigned char* der = nullptr;
    int n = i2d_PUBKEY(sign, &der);
    // EVP_EncodeBlock writes 4 characters per 3 input bytes, rounded up, plus a NUL. For the
    // 44-byte DER of an Ed25519 public key that is (44+2)/3*4+1 = 61; the call returns 60 and
    // resize drops the NUL.
    std::string b64(static_cast<size_t>((n + 2) / 3 * 4 + 1), '\0');
    int m = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b64.data()), der, n);
    b64.resize(static_cast<size_t>(m));
    OPENSSL_free(der);
    publicKeyBase64 = b64;
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PUBKEY(bio, sign);
    char* p = nullptr;
    // The memory BIO owns these bytes, so they are copied before BIO_free.
    long len = BIO_get_mem_data(bio, &p);
    publicKeyPem.assign(p, static_cast<size_t>(len));
    BIO_free(bio);
}

std::string HostKeys::Sign(const std::string& data) const { return SignWith(static_cast<EVP_PKEY*>(signKey_), data); }
std::string HostKeys::SignWithOtherKey(const std::string& data) const {
    return SignWith(static_cast<EVP_PKEY*>(otherKey_), data);
}

UpgradeHost::UpgradeHost(int port, int lifetimeSeconds, const std::string& address) : address_(address) {
    const HostKeys& keys = HostKeys::Get();
    server_ = std::make_unique<httplib::SSLServer>(keys.certFile.c_str(), keys.keyFile.c_str());
    if (!server_->is_valid()) throw std::runtime_error("the HTTPS server could not load its certificate");
    // Each connection serves one request and is then closed.
    server_->set_keep_alive_max_count(1);
    server_->Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
        std::function<void(const std::string&)> before;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // The hook is copied under the lock and run without it, so the hook may itself call
            // Put or any other locking method.
            before = beforeServing_;
        }
        if (before) before(req.path);
        Entry e;
        bool found;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Requests are recorded before the lookup, so requests that end in a 404 are counted
            // too.
            requests_.push_back({req.path, req.get_header_value("User-Agent")});
            auto it = entries_.find(req.path);
            found = it != entries_.end();
            // The entry is copied, so the response can be built after the lock is released.
            if (found) e = it->second;
            else found = GeneratedList(req.path, e);
        }
        if (!found) {
            res.status = 404;
            res.set_content("Not Found", "text/plain");
            return;
        }
        res.status = e.status;
        if (e.endless) {
            const std::string path = req.path;
            res.set_chunked_content_provider("application/octet-stream", [this, path](size_t offset, httplib::DataSink& sink) {
                static const std::string block(4096, 'z');
                // Stops after 16 MiB, which is 4096 blocks of 4096 bytes. Returning false after a
                // failed write ends the response once the client hangs up.
                if (offset >= (16u << 20)) {
                    sink.done();
                    return true;
                }
                if (!sink.write(block.data(), block.size())) return false;
                std::lock_guard<std::mutex> lock(mutex_);
                // Only blocks that sink.write accepted are counted.
                sent_[path] += block.size();
                return true;
            });
        } else if (e.declared > e.body.size()) {
            // The body is shared with the provider because the provider runs after the handler
            // returns. Example: with a 10-byte body declared as 100, the first call sends 10
            // bytes, the next call comes at offset 10 and returns false, and the client sees 10 of
            // 100 bytes.
            auto body = std::make_shared<std::string>(e.body);
            res.set_content_provider(e.declared, "application/octet-stream",
                                     [body](size_t offset, size_t length, httplib::DataSink& sink) {
                                         if (offset >= body->size()) return false;  // drop the connection
                                         size_t n = std::min(length, body->size() - offset);
                                         sink.write(body->data() + offset, n);
                                         return true;
                                     });
        } else {
            res.set_content(e.body, "application/octet-stream");
        }
    });
    // bind_to_port reports only success, so the requested port is kept; bind_to_any_port returns
    // the port it chose. Both paths yield -1 on failure.
    port_ = port > 0 ? (server_->bind_to_port(address_, port) ? port : -1) : server_->bind_to_any_port(address_);
    if (port_ <= 0) throw std::runtime_error("the HTTPS server could not listen on " + address_);
    // Binding is done above, so Port() is already known before this thread starts serving.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    watchdog_ = std::thread([this, lifetimeSeconds] {
        std::unique_lock<std::mutex> lock(mutex_);
        // Waits up to lifetimeSeconds, or less once stopping_ is set. stop() makes
        // listen_after_bind return, which ends thread_.
        stopCv_.wait_for(lock, std::chrono::seconds(lifetimeSeconds), [this] { return stopping_; });
        server_->stop();
    });
}

UpgradeHost::~UpgradeHost() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock so the watchdog's predicate cannot miss it between its check and its
        // wait.
        stopping_ = true;
    }
    stopCv_.notify_all();
    // The watchdog is joined first because it is the one that stops the server and lets thread_
    // end.
    watchdog_.join();
    thread_.join();
}

void UpgradeHost::Put(const std::string& path, const std::string& body, int status) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Replaces any entry at path, including a truncated or endless one.
    entries_[path] = Entry{body, status, 0};
}

void UpgradeHost::PublishRelease(const std::string& release, const std::map<std::string, std::string>& files) {
    std::vector<upgrader::ReleaseEntry> entries;
    // The list is built from the same bytes that are served, so its sizes and SHA-256 sums match
    // what a client downloads.
    for (const auto& [name, body] : files) {
        Put("/downloads/upgrades/" + name, body);
        entries.push_back({name, static_cast<int64_t>(body.size()), upgrader::Sha256::Of(body)});
    }
    const std::string text = upgrader::ReleaseListText(release, entries);
    // PutList stores explicit entries, which the handler finds before it would generate a list.
    PutList(release, text, HostKeys::Get().Sign(text));
}

void UpgradeHost::PutSigned(const std::string& name, const std::string& body) {
    Put("/downloads/upgrades/" + name, body);
    // The lock is taken only after Put returns, since Put takes the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(mutex_);
    // Keyed by name, so putting the same name again replaces its line in the list.
    release_[name] = {name, static_cast<int64_t>(body.size()), upgrader::Sha256::Of(body)};
}

std::string UpgradeHost::ListTextLocked(const std::string& release) const {
    std::vector<upgrader::ReleaseEntry> entries;
    // release_ is a map, so the entries come out in name order, whatever order PutSigned ran in.
    for (const auto& [name, entry] : release_) entries.push_back(entry);
    return upgrader::ReleaseListText(release, entries);
}

std::string UpgradeHost::ReleaseListOf(const std::string& release) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ListTextLocked(release);
}

bool UpgradeHost::GeneratedList(const std::string& path, Entry& out) const {
    static const std::string folder = "/downloads/releases/";
    auto cut = [](std::string& s, const std::string& tail) {
        // s must be longer than tail, so a bare ".list" cannot leave an empty release name.
        if (s.size() <= tail.size() || s.compare(s.size() - tail.size(), tail.size(), tail) != 0) return false;
        s.resize(s.size() - tail.size());
        return true;
    };
    // With no PutSigned file, nothing is generated and the request gets a 404.
    if (release_.empty() || path.rfind(folder, 0) != 0) return false;
    std::string release = path.substr(folder.size());
    // ".sig" is cut first. "/downloads/releases/1.2.0.list.sig" gives release "1.2.0" with sig
    // true, ".../1.2.0.list" gives "1.2.0" with sig false, and ".../1.2.0.sig" fails the ".list"
    // cut.
    const bool sig = cut(release, ".sig");
    if (!cut(release, ".list")) return false;
    const std::string text = ListTextLocked(release);
    // Regenerated on every request, so it includes files that PutSigned added after earlier
    // requests.
    out = Entry{sig ? HostKeys::Get().Sign(text) : text, 200, 0};
    return true;
}

void UpgradeHost::PutList(const std::string& release, const std::string& text, const std::string& sig) {
    Put("/downloads/releases/" + release + ".list", text);
    Put("/downloads/releases/" + release + ".list.sig", sig);
}

void UpgradeHost::Remove(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    // release_ is left untouched, so a generated list still names the removed file.
    entries_.erase(path);
}

void UpgradeHost::PutTruncated(const std::string& path, const std::string& body, size_t declaredLength) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Status 200 with declaredLength greater than body.size() selects the handler's content
    // provider that drops the connection.
    entries_[path] = Entry{body, 200, declaredLength};
}

void UpgradeHost::PutEndless(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    Entry e;
    e.endless = true;
    entries_[path] = e;
}

size_t UpgradeHost::Sent(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = sent_.find(path);
    // Only endless responses add to sent_; every other path reports 0.
    return it == sent_.end() ? 0 : it->second;
}

void UpgradeHost::BeforeServing(std::function<void(const std::string& path)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    beforeServing_ = std::move(hook);
}

std::vector<UpgradeHost::Request> UpgradeHost::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

int UpgradeHost::Count(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (auto& r : requests_)
        if (r.path == path) ++n;
    return n;
}

}  // namespace movanta::releasehost
