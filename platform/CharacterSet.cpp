#include "platform/CharacterSet.h"

#include <cstring>
#include <langinfo.h>

namespace platform {

Utf8CharacterSet::Utf8CharacterSet() {
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0) return;
    // The thread's locale with its character set taken from C.UTF-8 (glibc has it built in).
    const locale_t current = duplocale(uselocale(locale_t{}));
    if (current == locale_t{}) return;
    utf8_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", current);
    if (utf8_ == locale_t{}) {
        freelocale(current);
        return;
    }
    previous_ = uselocale(utf8_);
}

Utf8CharacterSet::~Utf8CharacterSet() {
    if (utf8_ == locale_t{}) return;
    uselocale(previous_);
    freelocale(utf8_);
}

}  // namespace platform
