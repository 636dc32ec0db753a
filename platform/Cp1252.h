#pragma once
// The system's single-byte code page. Core code keeps texts as byte strings in
// Windows-1252; the windows convert at their edge.
#include <QString>
#include <string>
#include <string_view>

namespace platform {

QString FromCp1252(std::string_view bytes);
// A character without a code in the code page becomes "?". Only for texts where that
// loses nothing that matters (the log, locale names); a text that goes into a file or a
// device record goes through ToCp1252Exact.
std::string ToCp1252(const QString& text);
// The code of one character (0 to 255), or the code of "?" when it has none.
unsigned char Cp1252Code(char32_t ch);
// The text in the code page; false, with `out` untouched, when a character has no code.
bool ToCp1252Exact(const QString& text, std::string& out);

// A text kept in a byte store that older releases filled with code-page bytes (the
// enciphered account name, the remembered password): its code-page bytes when it fits,
// else its UTF-8. FromStoredText reads either back: bytes are taken as UTF-8 only when
// they are valid UTF-8 of a text the code page cannot hold, which code-page bytes that
// ToStoredText wrote never are.
std::string ToStoredText(const QString& text);
QString FromStoredText(std::string_view bytes);

}  // namespace platform
