#pragma once
// Detached Ed25519 signatures, checked with OpenSSL against the publisher's public key
// from the configuration, and SHA-256 digests. libcrypto is loaded at the first use.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace upgrader {

// False when libcrypto cannot be loaded; why then gets the loader's reason
// ("libcrypto.so.3 could not be loaded (...)"). Ask this first: without libcrypto,
// PublicKey::Parse finds no key, which is not the reason to give.
bool SignatureChecksAvailable(std::string* why);

class PublicKey {
public:
    // The key as PEM text ("-----BEGIN PUBLIC KEY-----" ...) or as the one-line base64 of
    // its DER form (the PEM body). Null when the text is empty or not an Ed25519 key.
    static std::unique_ptr<PublicKey> Parse(const std::string& text);
    ~PublicKey();

    // True when sig (64 bytes) is this key's signature of the bytes.
    bool Verify(const unsigned char* data, size_t size, const std::string& sig) const;

private:
    explicit PublicKey(void* pkey) : pkey_(pkey) {}
    void* pkey_;  // EVP_PKEY
};

// Verifies the signature of a whole file. why receives the reason of a failure.
bool VerifyFileSignature(const std::string& path, const std::string& sig, const PublicKey& key, std::string* why);

// A SHA-256 digest fed piece by piece.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void Add(const char* data, size_t size);
    // The digest of everything added, as 64 lowercase hex digits; empty when libcrypto
    // cannot be loaded, so that it matches no listed digest. Ends the digest.
    std::string Hex();
    static std::string Of(std::string_view bytes);

private:
    void* ctx_;  // EVP_MD_CTX
    bool ok_;
};

// The SHA-256 of a whole file as Sha256::Hex gives it; empty when it cannot be read.
std::string FileSha256(const std::string& path);

}  // namespace upgrader
