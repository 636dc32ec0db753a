#pragma once
// The desktop's secret store (through QtKeychain), where the remembered password lives.
// Replaceable: tests put a store of their own in its place, and a desktop without a
// secret service simply answers Unavailable.
#include <string>

namespace accountui {

class SecretStore {
public:
    enum class Result { Ok, NotFound, Unavailable };
    virtual ~SecretStore() = default;
    virtual Result Read(const std::string& key, std::string& value) = 0;
    virtual Result Write(const std::string& key, const std::string& value) = 0;
    virtual Result Remove(const std::string& key) = 0;
};

// The store in use: the desktop's, unless a test set another.
SecretStore& Secrets();
// nullptr restores the desktop's store.
void SetSecretStore(SecretStore* store);

}  // namespace accountui
