// A program that ends through the one end while a thread of its own is still at work,
// with a wait for that thread registered: it prints "finished" only if the end waited.
#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/EndProgram.h"

int main() {
    std::thread work([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        std::printf("finished\n");
        std::fflush(stdout);
    });
    platform::AddWaitBeforeEnd([&work] { work.join(); });
    platform::EndProgram(7);
}
