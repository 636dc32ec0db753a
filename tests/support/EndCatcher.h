#pragma once
// Turns "end the program" into a thrown platform::ProgramEnded for the lifetime of the object.
#include "platform/EndProgram.h"

namespace movanta::test {

struct EndCatcher {
    EndCatcher() {
        platform::SetEndProgramHandler([](int code) { throw platform::ProgramEnded{code}; });
    }
    ~EndCatcher() { platform::SetEndProgramHandler({}); }
};

}  // namespace movanta::test
