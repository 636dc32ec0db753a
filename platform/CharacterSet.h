#pragma once
// For the calls of the thread that holds it, the C library's character set is UTF-8; the
// other categories of the locale stay as they are, and so does every other thread.
//
// The ODBC driver manager hands a driver that takes only narrow texts (the SQLite driver)
// the wide texts Qt gives it converted to the character set of the locale in force when
// the connection opens, and keeps that conversion for the connection. Under the POSIX
// locale (no LANG, as in an ssh session) that is ASCII: a letter outside it, as in a path
// under "José", reaches the driver as another byte. A connection opened while this is
// held gets UTF-8, but only as far as the driver manager's buffer of one byte for each
// UTF-16 unit (and one more) holds it: a longer text ("Данные") reaches the driver with
// each unit cut to its low byte. A file path therefore goes to such a driver in ASCII.
//
// Nothing changes where the character set is UTF-8 already, or where the system has no
// UTF-8 locale.
#include <locale.h>

namespace platform {

class Utf8CharacterSet {
public:
    Utf8CharacterSet();
    ~Utf8CharacterSet();
    Utf8CharacterSet(const Utf8CharacterSet&) = delete;
    Utf8CharacterSet& operator=(const Utf8CharacterSet&) = delete;

private:
    locale_t utf8_ = locale_t{};
    locale_t previous_ = locale_t{};
};

}  // namespace platform
