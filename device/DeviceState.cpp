/*
 * Defines the shared run-state globals and keeps the registered progress sink and main serial
 * control as file-local pointers reached only through their setters and getters.
 */
#include "device/DeviceState.h"

#include "device/FlashData.h"

int32_t gDeviceType = 0;
int16_t gDataMode = 0;
int32_t gFirstStart = 0;
bool gDownloading = false;
bool gShowSendProgress = false;
int32_t gComPort = 0;
bool gStatusReplyOK = true;
int16_t gAbortFlag = 0;
std::shared_ptr<cFlashData> gFlashData;
int32_t gFlashLineIndex = 0;
int32_t gFlashLineCount = 0;

namespace {
// Both start null, so each getter returns null until its window registers.
SendProgressSink* gSink = nullptr;
SerialControl* gMainControl = nullptr;
}  // namespace

void SetSendProgressSink(SendProgressSink* sink) { gSink = sink; }
SendProgressSink* GetSendProgressSink() { return gSink; }
void SetMainSerialControl(SerialControl* control) { gMainControl = control; }
SerialControl* MainSerialControl() { return gMainControl; }
