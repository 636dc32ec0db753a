/*
 * Converts between Qt text and the Windows-1252 code page, using one 32-entry table for the bytes
 * 0x80..0x9F; every other byte stands for the code point of the same value. FromCp1252 decodes
 * byte by byte, and CodeOf is its inverse. Cp1252Code uses CodeOf lossily, with '?' for a
 * character the code page lacks, while ToCp1252Exact uses it all or nothing. ToStoredText and
 * FromStoredText choose between code-page bytes and UTF-8 by whether the text fits the code page.
 */
#include "platform/Cp1252.h"

#include <QList>
#include <QStringDecoder>

namespace platform {
namespace {
// 0x80..0x9F; 0 marks the five codes Windows-1252 leaves undefined, which map to the C1 control of the same value.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char16_t ToUnicode(unsigned char b) {
    // A byte whose table slot is 0 falls through and stays as its own value, like every byte
    // outside 0x80..0x9F: 0xE9 gives U+00E9.
    if (b >= 0x80 && b <= 0x9F && kHigh[b - 0x80] != 0) return kHigh[b - 0x80];
    return b;
}

// The code of the character, or -1 when the code page has none.
int CodeOf(char32_t ch) {
    if (ch < 0x80 || (ch >= 0xA0 && ch <= 0xFF)) return static_cast<int>(ch);
    // Undefined slots are compared as their C1 control, so CodeOf inverts ToUnicode exactly. A C1
    // control whose slot is defined matches no entry, because every defined table value lies above
    // 0xFF, and gives -1.
    for (int i = 0; i < 32; ++i) {
        char16_t u = kHigh[i] != 0 ? kHigh[i] : static_cast<char16_t>(0x80 + i);
        if (u == ch) return 0x80 + i;
    }
    return -1;
}
}  // namespace

QString FromCp1252(std::string_view bytes) {
    QString out;
    out.reserve(static_cast<qsizetype>(bytes.size()));
    // Every table value is a single UTF-16 unit, so the text has exactly as many units as there
    // are bytes.
    for (char c : bytes) out.append(QChar(ToUnicode(static_cast<unsigned char>(c))));
    return out;
}

unsigned char Cp1252Code(char32_t ch) {
    const int code = CodeOf(ch);
    return static_cast<unsigned char>(code < 0 ? '?' : code);
}

bool ToCp1252Exact(const QString& text, std::string& out) {
    std::string bytes;
    bytes.reserve(static_cast<size_t>(text.size()));
    // toUcs4 joins surrogate pairs, so a character beyond U+FFFF is one code point; it has no code
    // and fails the whole text.
    for (char32_t ch : text.toUcs4()) {
        const int code = CodeOf(ch);
        if (code < 0) return false;
        bytes.push_back(static_cast<char>(code));
    }
    // out is assigned only once every character has a code, so a failure leaves it as it was.
    out = std::move(bytes);
    return true;
}

std::string ToStoredText(const QString& text) {
    std::string bytes;
    if (ToCp1252Exact(text, bytes)) return bytes;
    return text.toUtf8().toStdString();
}

QString FromStoredText(std::string_view bytes) {
    const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
    auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString utf8 = decoder(raw);
    std::string ignored;
    // Valid UTF-8 is kept only when its text does not fit the code page, which is the one case
    // where ToStoredText writes UTF-8. The ASCII bytes "abc" decode to a text that fits, so they
    // go through FromCp1252 instead, with the same result.
    if (!decoder.hasError() && !ToCp1252Exact(utf8, ignored)) return utf8;
    return FromCp1252(bytes);
}

std::string ToCp1252(const QString& text) {
    std::string out;
    out.reserve(static_cast<size_t>(text.size()));
    for (uint ch : text.toUcs4()) out.push_back(static_cast<char>(Cp1252Code(ch)));
    return out;
}

}  // namespace platform
