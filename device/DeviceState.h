#pragma once
// Run state shared by the device link, its records and the windows that borrow them.
// One user-interface thread reads and writes all of it.
#include <cstdint>
#include <memory>

class cFlashData;
class SerialControl;

// Device type 0 to 5 of the attached monitor, decided from the bridge chip's product id
// before each status read; unchanged when no id matches.
extern int32_t gDeviceType;
// Record layout bit set (1 steps, 2 heart rate, 4 second axis, 8 third axis, 16 light,
// 32 inclinometer), recomputed at every mode-word decode.
extern int16_t gDataMode;
// Device seconds of the first recording start of a legacy download.
extern int32_t gFirstStart;
// While set, the link's hex read writes no receive log (a download is reading).
extern bool gDownloading;
// While set, a send drives the exchange window's progress bar.
extern bool gShowSendProgress;
// COM number of the bridge port the main window's scan found (0 none).
extern int32_t gComPort;
// True after a complete status reply, false after a status read timed out.
extern bool gStatusReplyOK;
// 1 tells the running device operation to stop.
extern int16_t gAbortFlag;
// The firmware file being flashed and the position in it.
extern std::shared_ptr<cFlashData> gFlashData;
extern int32_t gFlashLineIndex;
extern int32_t gFlashLineCount;

// The progress bar a send reports to (the exchange window's prgCurrentStep). The window
// registers itself while it is loaded.
class SendProgressSink {
public:
    virtual ~SendProgressSink() = default;
    virtual bool IsProgressVisible() const = 0;
    virtual void SetProgressMax(long max) = 0;
    virtual void SetProgressValue(long value) = 0;
};
void SetSendProgressSink(SendProgressSink* sink);
SendProgressSink* GetSendProgressSink();

// The main window's one serial-port control; the serial number read closes its port
// before it reads the bridge chip. Set by the main window when it loads.
void SetMainSerialControl(SerialControl* control);
SerialControl* MainSerialControl();
