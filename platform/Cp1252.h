#pragma once
// The system's single-byte code page. Core code keeps texts as byte strings in
// Windows-1252; the windows convert at their edge.
#include <QString>
#include <string>
#include <string_view>

namespace platform {

QString FromCp1252(std::string_view bytes);
// A character without a code in the code page becomes "?".
std::string ToCp1252(const QString& text);
// The code of one character (0 to 255), or the code of "?" when it has none.
unsigned char Cp1252Code(char32_t ch);

}  // namespace platform
