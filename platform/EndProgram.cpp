#include "platform/EndProgram.h"

#include <cstdlib>
#include <cstdio>

namespace platform {
namespace {
std::function<void(int)> gHandler;
}

void EndProgram(int exitCode) {
    if (gHandler) gHandler(exitCode);
    std::fflush(nullptr);
    std::exit(exitCode);
}

void SetEndProgramHandler(std::function<void(int)> handler) { gHandler = std::move(handler); }

}  // namespace platform
