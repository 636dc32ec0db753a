/*
 * Ends the process through a single point. A test's handler, when one is set, runs first and is
 * expected to throw. Otherwise each registered wait runs in the order it was added, every C stream
 * is flushed, and exit is called.
 */
#include "platform/EndProgram.h"

#include <cstdlib>
#include <cstdio>
#include <vector>

namespace platform {
namespace {
std::function<void(int)> gHandler;
std::vector<std::function<void()>>& Waits() {
    static std::vector<std::function<void()>> waits;
    return waits;
}
}

void EndProgram(int exitCode) {
    if (gHandler) gHandler(exitCode);
    for (const auto& wait : Waits()) wait();
    std::fflush(nullptr);
    std::exit(exitCode);
}

void AddWaitBeforeEnd(std::function<void()> wait) { Waits().push_back(std::move(wait)); }

void SetEndProgramHandler(std::function<void(int)> handler) { gHandler = std::move(handler); }

}  // namespace platform
