/*
 * A symmetric XOR stream cipher. CryptText first runs a CipherRandom over the key to build a
 * signed sum, then resets and reseeds the generator with that sum and XORs each text byte with the
 * next generated byte. Reset must come before Reseed so that the byte stream depends only on the
 * key, which is why applying the same key twice restores the text.
 */
#include "common/Cipher.h"

#include <cmath>

#include "common/Error.h"

namespace modFunc {
namespace {
// Mixes a 32-bit value into a well-spread one (a bijection, so distinct seeds stay distinct).
uint32_t Mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}
}  // namespace

// Replaces the whole state, dropping whatever came before.
void CipherRandom::Reset(int32_t negativeValue) { state_ = Mix(static_cast<uint32_t>(negativeValue) ^ 0xA5A5A5A5u); }

void CipherRandom::Reseed(int32_t seed) { state_ = Mix(state_ ^ Mix(static_cast<uint32_t>(seed) + 0x9E3779B9u)); }

float CipherRandom::Next() {
    // A linear congruential step modulo 2^32, carried out by unsigned wraparound.
    state_ = state_ * 1664525u + 1013904223u;
    // The top 24 bits: exact in single precision, below 1.
    return static_cast<float>(state_ >> 8) / 16777216.0f;
}

std::string CryptText(const std::string& text, const std::string& key) {
    CipherRandom rnd;
    rnd.Reset(-1);
    if (key.size() > static_cast<size_t>(INT32_MAX)) RaiseError(vbErrOverflow, "CryptText");
    rnd.Reseed(static_cast<int32_t>(key.size()));

    int32_t sum = 0;
    for (size_t i = 1; i <= key.size(); ++i) {
        const float r = rnd.Next();
        const int32_t b = static_cast<int32_t>(std::trunc(r * 256.0f));
        const int32_t c = static_cast<unsigned char>(key[i - 1]);
        const int32_t term = (c ^ b) ^ static_cast<int32_t>(i % 256);
        // Each term is at most 255, so only a key of millions of bytes can overflow; overflow
        // raises error 6 instead of wrapping.
        if (__builtin_add_overflow(sum, term, &sum)) RaiseError(vbErrOverflow, "CryptText");
    }

    rnd.Reset(-1);
    rnd.Reseed(sum);
    std::string out = text;
    for (char& ch : out) {
        const float r = rnd.Next();
        const int b = static_cast<int>(std::trunc(r * 256.0f));
        ch = static_cast<char>(static_cast<unsigned char>(ch) ^ b);
    }
    return out;
}

}  // namespace modFunc
