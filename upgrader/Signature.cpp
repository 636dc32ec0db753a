/*
 * Loads libcrypto once, at first use, and resolves every function needed into one shared table,
 * through which all key parsing, Ed25519 checks and SHA-256 digests go. Lib() gives null unless
 * every symbol resolved; Parse, SignatureChecksAvailable and the Sha256 constructor test it, while
 * Verify, Add, Hex and the destructors call through it unchecked, relying on a key or context
 * existing only after a successful load. VerifyFileSignature maps the whole file and hands it to
 * PublicKey::Verify; FileSha256 streams a file through a Sha256 in 64 KiB blocks. Hex ends a
 * digest, and later Add calls are ignored.
 */
#include "upgrader/Signature.h"

#include <cerrno>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <vector>

#include "platform/LazyLibrary.h"

#if OPENSSL_VERSION_MAJOR != 3
#error "libcrypto.so.3 is the interface of OpenSSL 3"
#endif

namespace upgrader {

namespace {
// libcrypto is loaded at the first check: the client needs it only when an upgrade's files
// are handed over, and loading it costs its start-up.
struct Crypto {
    platform::LazyLibrary library{"libcrypto.so.3"};
    decltype(&::BIO_new_mem_buf) bio_new_mem_buf = nullptr;
    decltype(&::BIO_free) bio_free = nullptr;
    decltype(&::PEM_read_bio_PUBKEY) pem_read_bio_pubkey = nullptr;
    decltype(&::d2i_PUBKEY) d2i_pubkey = nullptr;
    decltype(&::EVP_DecodeBlock) evp_decodeblock = nullptr;
    decltype(&::EVP_PKEY_get_id) evp_pkey_get_id = nullptr;
    decltype(&::EVP_PKEY_free) evp_pkey_free = nullptr;
    decltype(&::EVP_MD_CTX_new) evp_md_ctx_new = nullptr;
    decltype(&::EVP_MD_CTX_free) evp_md_ctx_free = nullptr;
    decltype(&::EVP_DigestVerifyInit) evp_digestverifyinit = nullptr;
    decltype(&::EVP_DigestVerify) evp_digestverify = nullptr;
    decltype(&::EVP_sha256) evp_sha256 = nullptr;
    decltype(&::EVP_DigestInit_ex) evp_digestinit_ex = nullptr;
    decltype(&::EVP_DigestUpdate) evp_digestupdate = nullptr;
    decltype(&::EVP_DigestFinal_ex) evp_digestfinal_ex = nullptr;
    bool whole = false;

    template <class F>
    bool Resolve(F& into, const char* name) {
        into = library.Function<F>(name);
        return into != nullptr;
    }

    Crypto() {
        // The && chain stops at the first symbol that cannot be resolved, leaving the later
        // pointers null and whole false, so a partly loaded library is never used.
        whole = Resolve(bio_new_mem_buf, "BIO_new_mem_buf") && Resolve(bio_free, "BIO_free") &&
                Resolve(pem_read_bio_pubkey, "PEM_read_bio_PUBKEY") && Resolve(d2i_pubkey, "d2i_PUBKEY") &&
                Resolve(evp_decodeblock, "EVP_DecodeBlock") && Resolve(evp_pkey_get_id, "EVP_PKEY_get_id") &&
                Resolve(evp_pkey_free, "EVP_PKEY_free") && Resolve(evp_md_ctx_new, "EVP_MD_CTX_new") &&
                Resolve(evp_md_ctx_free, "EVP_MD_CTX_free") &&
                Resolve(evp_digestverifyinit, "EVP_DigestVerifyInit") &&
                Resolve(evp_digestverify, "EVP_DigestVerify") && Resolve(evp_sha256, "EVP_sha256") &&
                Resolve(evp_digestinit_ex, "EVP_DigestInit_ex") && Resolve(evp_digestupdate, "EVP_DigestUpdate") &&
                Resolve(evp_digestfinal_ex, "EVP_DigestFinal_ex");
    }
};

// The function-local static is built once, at the first call, so the library is loaded then; a
// failed load leaves whole false for the rest of the run and is not tried again.
Crypto& Loaded() {
    static Crypto crypto;
    return crypto;
}

// Null when libcrypto or one of its functions cannot be loaded.
const Crypto* Lib() { return Loaded().whole ? &Loaded() : nullptr; }

EVP_PKEY* FromDer(const Crypto& c, const std::vector<unsigned char>& der) {
    const unsigned char* p = der.data();
    // d2i_PUBKEY moves p past what it parsed, which is why a copy of the pointer is passed;
    // malformed DER gives null.
    return c.d2i_pubkey(nullptr, &p, static_cast<long>(der.size()));
}

std::vector<unsigned char> Base64(const Crypto& c, const std::string& text) {
    std::string clean;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') clean += c;
    // After whitespace is dropped the length must be a multiple of 4; 60 characters give a 45-byte
    // buffer.
    if (clean.empty() || clean.size() % 4 != 0) return {};
    std::vector<unsigned char> out(clean.size() / 4 * 3);
    int n = c.evp_decodeblock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    if (n < 0) return {};
    size_t pad = 0;
    if (clean.size() >= 1 && clean[clean.size() - 1] == '=') ++pad;
    if (clean.size() >= 2 && clean[clean.size() - 2] == '=') ++pad;
    // EVP_DecodeBlock counts the padding as decoded zero bytes: 8 characters ending in "==" give n
    // = 6 and pad = 2, so 4 bytes are kept.
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}
}  // namespace

bool SignatureChecksAvailable(std::string* why) {
    const Crypto* c = Lib();
    // why is only written on failure, and then with the loader's own message.
    if (!c && why) *why = Loaded().library.Error();
    return c != nullptr;
}

std::unique_ptr<PublicKey> PublicKey::Parse(const std::string& text) {
    const Crypto* c = Lib();
    if (!c) return nullptr;
    EVP_PKEY* pkey = nullptr;
    // Text holding the PEM marker anywhere is read as PEM; anything else must be the base64 of the
    // DER form.
    if (text.find("-----BEGIN") != std::string::npos) {
        BIO* bio = c->bio_new_mem_buf(text.data(), static_cast<int>(text.size()));
        if (bio) {
            pkey = c->pem_read_bio_pubkey(bio, nullptr, nullptr, nullptr);
            c->bio_free(bio);
        }
    } else {
        auto der = Base64(*c, text);
        if (!der.empty()) pkey = FromDer(*c, der);
    }
    if (!pkey) return nullptr;
    // A valid key of any other type is freed and refused, so a PublicKey always holds an Ed25519
    // key.
    if (c->evp_pkey_get_id(pkey) != EVP_PKEY_ED25519) {
        c->evp_pkey_free(pkey);
        return nullptr;
    }
    return std::unique_ptr<PublicKey>(new PublicKey(pkey));
}

// A key exists only once libcrypto is loaded.
PublicKey::~PublicKey() { Lib()->evp_pkey_free(static_cast<EVP_PKEY*>(pkey_)); }

bool PublicKey::Verify(const unsigned char* data, size_t size, const std::string& sig) const {
    // Ed25519 signatures are exactly 64 bytes; any other length is refused before libcrypto is
    // called.
    if (sig.size() != 64) return false;
    const Crypto* c = Lib();
    EVP_MD_CTX* ctx = c->evp_md_ctx_new();
    if (!ctx) return false;
    // Ed25519 takes no digest (the null md) and checks the message in one call; an empty message
    // still passes a non-null pointer.
    bool ok = c->evp_digestverifyinit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(pkey_)) == 1 &&
              c->evp_digestverify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                                  size ? data : reinterpret_cast<const unsigned char*>(""), size) == 1;
    c->evp_md_ctx_free(ctx);
    return ok;
}

bool VerifyFileSignature(const std::string& path, const std::string& sig, const PublicKey& key, std::string* why) {
    auto fail = [&](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    // Checked first so that a malformed signature is reported as such rather than as a read
    // failure.
    if (sig.size() != 64) return fail("its signature is not an Ed25519 signature");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("it cannot be read back");
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return fail("it cannot be read back");
    }
    size_t size = static_cast<size_t>(st.st_size);
    bool ok;
    // mmap cannot map zero bytes, so an empty file is verified as the empty message.
    if (size == 0) {
        ok = key.Verify(nullptr, 0, sig);
    } else {
        // Ed25519 signs the whole message in one pass: map the file rather than copy it.
        void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (map == MAP_FAILED) {
            ::close(fd);
            return fail("it cannot be read back");
        }
        ok = key.Verify(static_cast<const unsigned char*>(map), size, sig);
        ::munmap(map, size);
    }
    ::close(fd);
    if (!ok) return fail("its signature does not match the publisher's key");
    return true;
}

Sha256::Sha256() : ctx_(nullptr), ok_(false) {
    const Crypto* c = Lib();
    if (!c) return;
    EVP_MD_CTX* ctx = c->evp_md_ctx_new();
    ctx_ = ctx;
    // When libcrypto is missing or the init fails, ok_ stays false: Add then does nothing and Hex
    // returns "".
    ok_ = ctx && c->evp_digestinit_ex(ctx, c->evp_sha256(), nullptr) == 1;
}

// A context exists only once libcrypto is loaded.
Sha256::~Sha256() {
    if (ctx_) Lib()->evp_md_ctx_free(static_cast<EVP_MD_CTX*>(ctx_));
}

void Sha256::Add(const char* data, size_t size) {
    // One failed update clears ok_ for good, so a partial digest is never turned into hex.
    if (ok_ && size > 0) ok_ = Lib()->evp_digestupdate(static_cast<EVP_MD_CTX*>(ctx_), data, size) == 1;
}

std::string Sha256::Hex() {
    unsigned char digest[32];
    unsigned int n = 0;
    // A SHA-256 digest is 32 bytes; any other length counts as failure.
    if (!ok_ || Lib()->evp_digestfinal_ex(static_cast<EVP_MD_CTX*>(ctx_), digest, &n) != 1 || n != sizeof digest) {
        ok_ = false;
        return "";
    }
    ok_ = false;  // a finished context takes nothing more
    static const char* const kDigits = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : digest) {
        // High nibble first: the byte 0xa0 becomes "a0".
        hex += kDigits[b >> 4];
        hex += kDigits[b & 15];
    }
    return hex;
}

std::string Sha256::Of(std::string_view bytes) {
    Sha256 d;
    d.Add(bytes.data(), bytes.size());
    return d.Hex();
}

std::string FileSha256(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    Sha256 d;
    std::vector<char> block(1 << 16);
    for (;;) {
        ssize_t n = ::read(fd, block.data(), block.size());
        // A read cut short by a signal is retried; any other error returns "", which matches no
        // listed digest.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return "";
        }
        if (n == 0) break;
        d.Add(block.data(), static_cast<size_t>(n));
    }
    ::close(fd);
    // An empty file still yields the digest of no bytes, since Add skips size 0 but Hex finalizes.
    return d.Hex();
}

}  // namespace upgrader
