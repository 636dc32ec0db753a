#pragma once
// The number of the VbError a call raises, 0 when it raises none.
#include <functional>

#include "common/Error.h"

namespace movanta::test {

inline long ErrorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const VbError& e) {
        return e.Number();
    }
    return 0;
}

}  // namespace movanta::test
