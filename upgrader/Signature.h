#pragma once
// Detached Ed25519 signatures of release files, checked with OpenSSL against the
// publisher's public key from the configuration. libcrypto is loaded at the first check.
#include <memory>
#include <string>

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

}  // namespace upgrader
