#pragma once
// The signed release list: what a release is, in the publisher's words. One list per
// release names every file of the release with its size and SHA-256, and the publisher's
// Ed25519 signature covers the exact bytes of the list, so that a file is accepted only
// under its own name, in its own release and with its own bytes. The text is UTF-8 with
// LF line ends and a final LF:
//
//     Movanta Client release list 1
//     Release 1.1.0
//     File 10017 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08 MovantaClient
//
// File lines come in any order; the name is the rest of its line.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace upgrader {

class PublicKey;

inline constexpr const char* kReleaseListFirstLine = "Movanta Client release list 1";
// The checked list of a release that brings a new upgrader, and its signature, as the
// upgrader keeps them in "upgrades" for the client.
inline constexpr const char* kKeptListName = ".upgrade-list";
inline constexpr const char* kKeptListSigName = ".upgrade-list.sig";

struct ReleaseEntry {
    std::string name;
    int64_t size = 0;
    std::string sha256;  // 64 lowercase hex digits
};

struct ReleaseList {
    std::string release;
    std::vector<ReleaseEntry> files;
    // The file of that name (compared exactly), or null.
    const ReleaseEntry* Find(const std::string& name) const;
};

// The list, or nothing when the text is not a list in every detail; why then says where.
std::optional<ReleaseList> ParseReleaseList(const std::string& text, std::string* why);
// The text of the list of release with the files in the order given.
std::string ReleaseListText(const std::string& release, const std::vector<ReleaseEntry>& files);
// True when sig is the key's signature of text and text is a list; out receives it, why the
// reason of a failure.
bool VerifyReleaseList(const std::string& text, const std::string& sig, const PublicKey& key, ReleaseList* out,
                       std::string* why);

// True when both are release numbers of dotted decimal parts ("1.10.0") and release comes
// before than, part by part (a missing part counts as 0). Anything else compares as not
// older.
bool IsOlderRelease(const std::string& release, const std::string& than);

}  // namespace upgrader
