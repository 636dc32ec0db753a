#pragma once
// The program's own symmetric text cipher: the same call with the same key turns the
// result back. Texts are byte strings of the code page.
#include <string>

namespace modFunc {

std::string CryptText(const std::string& text, const std::string& key);

}  // namespace modFunc
