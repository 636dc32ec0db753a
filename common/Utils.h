#pragma once
// Version comparison, the service's dates, age, temporary files, locale items.
#include <cstdint>
#include <string>
#include <vector>

#include "common/VbDate.h"

// A version triple: three 16-bit release numbers.
struct ReleaseTriple {
    int16_t R1 = 0, R2 = 0, R3 = 0;
};

// Written by start-up and the device polling, read by LatestRelease.
extern ReleaseTriple gDeviceRelease;          // firmware of the attached monitor
extern ReleaseTriple gClientRelease;          // this client
extern ReleaseTriple gFirmwareRelease;        // latest published firmware, device type 2
extern ReleaseTriple gWexaFirmwareRelease;    // device type 1
extern ReleaseTriple gSoftwareRelease;        // latest published client
extern ReleaseTriple gDorvelFirmwareRelease;  // device type 4
extern ReleaseTriple gNibbetFirmwareRelease;  // device type 3

namespace modFunc {

// True when the current triple of the kind (0..4) is at least the latest one.
bool LatestRelease(int32_t& kind);
// Reads a date from the digit runs of the text by the pattern ("YYYY/MM/DD");
// error 5 (source "ParseDate") when it cannot, error 6 when a run is too long.
VbDate ParseDate(const std::string& text, const std::string& pattern);
// Whole years from the date of birth to today.
int32_t GetAge(const VbDate& dateOfBirth);
// Creates a new empty file, owner-only, in a private per-user temporary folder, with
// the first three characters of the prefix in its name and ".tmp" at its end; its full path.
std::string GetTempFile(const std::string& prefix);
// That private per-user temporary folder (mode 0700, created on first use); empty when
// there is none to be had.
std::string PrivateTempFolder();
// Every such folder of this user: the usual one and the fresh ones made when the usual
// name was taken (each a real folder of this user's, open to no one else).
std::vector<std::string> PrivateTempFolders();
// One item of the locale ("of Form frmMain" report and empty text on failure).
std::string GetLocale(int32_t lcid, int32_t item);
// True when the array has no element 0 (never sized).
bool IsArrayEmpty(const std::vector<std::string>* array);

}  // namespace modFunc
