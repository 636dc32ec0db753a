#pragma once
// The client's side of the upgrade hand-off: the pending upgrade script, the newly
// delivered upgrader, and starting the upgrader. The upgrade script is run only when its
// detached signature "update.exe.sig" (64 bytes, Ed25519) checks against the publisher's
// key (UpgradePublicKey); the new upgrader is moved into place only when the release list
// the upgrader kept beside it ("upgrades/.upgrade-list" and its ".sig") is signed with
// that key and names it with its size and SHA-256. Neither is used from a program folder
// that other users may write to. Programs start with an argument list.
#include <string>

namespace handoff {

// File names in the program folder.
inline constexpr const char* kUpdateScript = "update.exe";
inline constexpr const char* kUnzip = "unzip.exe";
inline constexpr const char* kScriptCopy = "update.exe.bat";
inline constexpr const char* kUpgrader = "Movanta Client Upgrader";

// True when the folder belongs to this user (or to root) and neither its group nor other
// users may write to it, nor to any folder on the way there (upgrader::FollowFolderPath);
// why receives the reason otherwise, with what naming the folder.
bool FolderSafe(const std::string& folder, const std::string& what, std::string* why);
// True when <path>.sig is the publisher's signature of the file.
bool SignedByPublisher(const std::string& path, std::string* why);

enum class ScriptOutcome { None, Ran, Refused };
// Runs the pending upgrade script when both "update.exe" and "unzip.exe" are in the
// program folder: the messages before and after, the copy "update.exe.bat" run with
// /bin/sh and waited for, then "AllDriversInstalled" = "1". A script that is not signed
// or lies in an unsafe folder is not run: the user is told why and it is logged.
ScriptOutcome RunUpgradeScript();
enum class MoveOutcome { None, Moved, Refused };
// Moves "upgrades/Movanta Client Upgrader" over the program folder's upgrader (whole,
// executable) and deletes it and the kept release list from "upgrades", when the list
// signs it.
MoveOutcome MoveNewUpgrader();
// Starts the program folder's upgrader without arguments; false when it did not start.
bool StartUpgrader();
// True while an upgrade that was cut off has its journal in the program folder: the
// program files may then be a mix of two releases, which the upgrader finishes or undoes.
bool UpgradeUnfinished();

}  // namespace handoff
