#pragma once
// Ending the program goes through this one function, so that tests can intercept it.
#include <functional>

namespace platform {

// Ends the program at once. Does not return: a handler installed by a test must throw.
[[noreturn]] void EndProgram(int exitCode = 0);
// Registers work the real end waits for first (a thread that must not be cut off by the
// end of the process); a test's handler replaces the end and so runs none of it.
void AddWaitBeforeEnd(std::function<void()> wait);
// Replaces what EndProgram does; an empty function restores the real end.
void SetEndProgramHandler(std::function<void(int)> handler);

// What a test's handler throws by default.
struct ProgramEnded {
    int exitCode;
};

}  // namespace platform
