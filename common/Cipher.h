#pragma once
// The program's own symmetric text cipher: the same call with the same key turns the
// result back. Texts are byte strings of the code page.
#include <cstdint>
#include <string>

namespace modFunc {

std::string CryptText(const std::string& text, const std::string& key);

// The cipher's pseudo-random generator: reset, reseed, next value in [0, 1) of single
// precision. After a reset and a reseed its sequence depends on the seed alone.
class CipherRandom {
public:
    void Reset(int32_t negativeValue);
    void Reseed(int32_t seed);
    float Next();

private:
    uint32_t state_ = 0x50000;
};

}  // namespace modFunc
