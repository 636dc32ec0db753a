#include "upgrader/Signature.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace upgrader {

namespace {
EVP_PKEY* FromDer(const std::vector<unsigned char>& der) {
    const unsigned char* p = der.data();
    return d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
}

std::vector<unsigned char> Base64(const std::string& text) {
    std::string clean;
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') clean += c;
    if (clean.empty() || clean.size() % 4 != 0) return {};
    std::vector<unsigned char> out(clean.size() / 4 * 3);
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(clean.data()), static_cast<int>(clean.size()));
    if (n < 0) return {};
    size_t pad = 0;
    if (clean.size() >= 1 && clean[clean.size() - 1] == '=') ++pad;
    if (clean.size() >= 2 && clean[clean.size() - 2] == '=') ++pad;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}
}  // namespace

std::unique_ptr<PublicKey> PublicKey::Parse(const std::string& text) {
    EVP_PKEY* pkey = nullptr;
    if (text.find("-----BEGIN") != std::string::npos) {
        BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
        if (bio) {
            pkey = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
            BIO_free(bio);
        }
    } else {
        auto der = Base64(text);
        if (!der.empty()) pkey = FromDer(der);
    }
    if (!pkey) return nullptr;
    if (EVP_PKEY_get_id(pkey) != EVP_PKEY_ED25519) {
        EVP_PKEY_free(pkey);
        return nullptr;
    }
    return std::unique_ptr<PublicKey>(new PublicKey(pkey));
}

PublicKey::~PublicKey() { EVP_PKEY_free(static_cast<EVP_PKEY*>(pkey_)); }

bool PublicKey::Verify(const unsigned char* data, size_t size, const std::string& sig) const {
    if (sig.size() != 64) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) return false;
    bool ok = EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, static_cast<EVP_PKEY*>(pkey_)) == 1 &&
              EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                               size ? data : reinterpret_cast<const unsigned char*>(""), size) == 1;
    EVP_MD_CTX_free(ctx);
    return ok;
}

bool VerifyFileSignature(const std::string& path, const std::string& sig, const PublicKey& key, std::string* why) {
    auto fail = [&](const char* reason) {
        if (why) *why = reason;
        return false;
    };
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

}  // namespace upgrader
