#pragma once
// The monitor's side of a firmware flash, where the client's protocol leaves it open:
// - "4A" answers "4A" and enters flashing. Each section then comes as its address (the
//   bytes that arrive together, up to a pause of 60 ms; the first within 10 s), echoed;
//   the byte count (2 bytes), echoed; the bytes, answered with their 3-byte sum; and the
//   client's sum, which gets no answer. A lone byte 71 ("q") in place of an address ends
//   the flash: the sections are kept (values "flash.sections": address ":" bytes, one
//   section a line, hex) with values "flash.complete" = "1", and nothing is answered.
// - A block that does not arrive in time, or a client sum that differs from its own,
//   leaves flashing quietly and keeps nothing; the next byte is a command again.
// - The monitor keeps reporting its old release after a flash.
namespace movanta::sim {

class MonitorSimulator;

void InstallFirmwareFlashing(MonitorSimulator& sim);

inline constexpr const char* kFlashSectionsKey = "flash.sections";
inline constexpr const char* kFlashCompleteKey = "flash.complete";

}  // namespace movanta::sim
