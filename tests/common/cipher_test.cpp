// The program's own text cipher and its generator.
#include <gtest/gtest.h>

#include <set>

#include "common/Cipher.h"
#include "common/HexCodec.h"

using namespace modFunc;

TEST(CryptText, RoundTripsEveryByteValueAndKeepsTheLength) {
    const std::string key = "MOVANTACIPHERK";
    std::string all;
    for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
    for (const std::string& text : {all, std::string(all.rbegin(), all.rend()), all + all + all}) {
        const std::string enciphered = CryptText(text, key);
        EXPECT_EQ(enciphered.size(), text.size());
        EXPECT_NE(enciphered, text);
        EXPECT_EQ(CryptText(enciphered, key), text);
        EXPECT_NE(CryptText(enciphered, "MOVANTACIPHERL"), text);
        EXPECT_NE(CryptText(enciphered, ""), text);
    }
    // Every byte value turns up in the output somewhere: NUL and control characters too.
    const std::string e = CryptText(std::string(4096, 'A'), key);
    EXPECT_EQ(std::set<char>(e.begin(), e.end()).size(), 256u);
    EXPECT_EQ(CryptText("", key), "");
    EXPECT_EQ(CryptText(CryptText("secret", ""), ""), "secret");
}

TEST(CryptText, StoredValuesStayReadable) {
    // Values written by earlier runs must decipher the same way: the output is fixed.
    EXPECT_EQ(StringToHex(CryptText("Password1", "MOVANTACIPHERK")), "146B30709B389F5BCD");
}

TEST(CipherRandom, SequenceAfterResetAndReseedDependsOnTheSeedAlone) {
    CipherRandom a, b;
    a.Reset(-1);
    a.Reseed(14);
    for (int i = 0; i < 5; ++i) b.Next();  // earlier use does not matter
    b.Reset(-1);
    b.Reseed(14);
    CipherRandom c;
    c.Reset(-1);
    c.Reseed(15);
    bool differs = false;
    for (int i = 0; i < 1000; ++i) {
        const float x = a.Next();
        EXPECT_EQ(x, b.Next());
        EXPECT_GE(x, 0.0f);
        EXPECT_LT(x, 1.0f);
        differs = differs || x != c.Next();
    }
    EXPECT_TRUE(differs);
}
