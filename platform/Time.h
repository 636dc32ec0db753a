#pragma once
// The millisecond tick counter, the blocking pause, the yield to the user interface and
// the current local time: all from one replaceable source, so that tests run step
// machines on a manual clock.
#include <QDateTime>
#include <cstdint>

namespace platform {

class TimeSource {
public:
    virtual ~TimeSource() = default;
    // Milliseconds since an arbitrary start, wrapping at 2^32.
    virtual uint32_t Tick() = 0;
    // Holds the thread for ms milliseconds.
    virtual void Pause(uint32_t ms) = 0;
    // Lets the user interface handle its pending events.
    virtual void Yield() = 0;
    virtual QDateTime Now() = 0;
};

uint32_t GetTickCount();
// Wrap-safe elapsed time: milliseconds from `since` to `now`, also across the wrap.
inline uint32_t TickDiff(uint32_t now, uint32_t since) { return now - since; }
inline uint32_t TicksSince(uint32_t since) { return TickDiff(GetTickCount(), since); }
void Sleep(uint32_t ms);
void DoEvents();
QDateTime Now();

// nullptr restores the real clock.
void SetTimeSource(TimeSource* source);

}  // namespace platform
