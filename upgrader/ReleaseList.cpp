/*
 * Reads and checks a release list: a fixed first line, exactly one "Release <name>" line, and any
 * number of "File <size> <sha256> <name>" lines, each name plain, not reserved and given only
 * once. VerifyReleaseList checks the Ed25519 signature over the exact bytes before parsing
 * anything. ReleaseListText writes the same format, without checking its input. IsOlderRelease
 * orders dotted decimal release numbers part by part.
 */
#include "upgrader/ReleaseList.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "upgrader/Signature.h"
#include "upgrader/UpgraderUtil.h"

namespace upgrader {

namespace {

bool IsDecimal(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A byte count as the list writes it: decimal digits, no sign, no leading zero.
bool ParseSize(const std::string& s, int64_t& out) {
    // "0" is accepted and "07" refused; from_chars fails on values beyond int64, such as a
    // 20-digit count.
    if (!IsDecimal(s) || (s.size() > 1 && s[0] == '0')) return false;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && end == s.data() + s.size();
}

bool IsSha256Hex(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// Splits at every dot and keeps empty parts, so "1..2" gets an empty part, fails IsDecimal, and
// gives an empty result. "1.02.0" gives {"1","2",""}.
std::vector<std::string> DottedParts(const std::string& s) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    for (auto& p : parts) {
        if (!IsDecimal(p)) return {};
        p.erase(0, std::min(p.find_first_not_of('0'), p.size()));  // "007" counts as 7, "0" as ""
    }
    return parts;
}

}  // namespace

// Linear scan that returns the first match; parsing guarantees that names are unique.
const ReleaseEntry* ReleaseList::Find(const std::string& name) const {
    for (const auto& f : files)
        if (f.name == name) return &f;
    return nullptr;
}

std::optional<ReleaseList> ParseReleaseList(const std::string& text, std::string* why) {
    auto refuse = [why](const std::string& reason) -> std::optional<ReleaseList> {
        if (why) *why = reason;
        return std::nullopt;
    };
    const std::string first = std::string(kReleaseListFirstLine) + "\n";
    if (text.compare(0, first.size(), first) != 0)
        return refuse("its first line is not \"" + std::string(kReleaseListFirstLine) + "\"");
    // The first-line check guarantees the text is not empty, so back() below has a character to
    // read.
    if (text.find('\r') != std::string::npos) return refuse("it holds a carriage return");
    if (text.back() != '\n') return refuse("it does not end with a line feed");
    ReleaseList list;
    bool haveRelease = false;
    std::set<std::string> names;
    size_t start = first.size();
    for (int number = 2; start < text.size(); ++number) {
        const size_t end = text.find('\n', start);
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const std::string at = "line " + std::to_string(number);
        // rfind at position 0 is a prefix test; the release name is whatever follows the eight
        // characters of "Release ".
        if (line.rfind("Release ", 0) == 0) {
            if (haveRelease) return refuse(at + " names a second release");
            list.release = line.substr(8);
            if (list.release.empty()) return refuse(at + " names no release");
            haveRelease = true;
            continue;
        }
        if (line.rfind("File ", 0) != 0) return refuse(at + " is neither a release nor a file line");
        // For "File 12 <hash> a.dll", sizeEnd is 7 and hashEnd is 72; the name is the rest of the
        // line and may hold spaces.
        const size_t sizeEnd = line.find(' ', 5);
        const size_t hashEnd = sizeEnd == std::string::npos ? std::string::npos : line.find(' ', sizeEnd + 1);
        if (hashEnd == std::string::npos) return refuse(at + " is not \"File <size> <SHA-256> <name>\"");
        ReleaseEntry e;
        if (!ParseSize(line.substr(5, sizeEnd - 5), e.size)) return refuse(at + " gives no valid size");
        e.sha256 = line.substr(sizeEnd + 1, hashEnd - sizeEnd - 1);
        if (!IsSha256Hex(e.sha256)) return refuse(at + " gives no SHA-256 of 64 lowercase hex digits");
        e.name = line.substr(hashEnd + 1);
        if (!IsPlainFileName(e.name)) return refuse(at + " names no plain file name");
        if (IsReservedName(e.name)) return refuse(at + " names the upgrader's own file \"" + e.name + "\"");
        // insert returns false in second for a name already in the set, which refuses a repeated
        // file.
        if (!names.insert(e.name).second) return refuse(at + " names \"" + e.name + "\" a second time");
        list.files.push_back(std::move(e));
    }
    // The release line may come before or after the file lines; a list with no file lines is
    // accepted.
    if (!haveRelease) return refuse("it names no release");
    return list;
}

std::string ReleaseListText(const std::string& release, const std::vector<ReleaseEntry>& files) {
    std::string text = std::string(kReleaseListFirstLine) + "\nRelease " + release + "\n";
    for (const auto& f : files) text += "File " + std::to_string(f.size) + " " + f.sha256 + " " + f.name + "\n";
    return text;
}

bool VerifyReleaseList(const std::string& text, const std::string& sig, const PublicKey& key, ReleaseList* out,
                       std::string* why) {
    // An Ed25519 signature is 64 bytes, so any other length is refused before verifying.
    if (sig.size() != 64) {
        if (why) *why = "its signature is not an Ed25519 signature";
        return false;
    }
    if (!key.Verify(reinterpret_cast<const unsigned char*>(text.data()), text.size(), sig)) {
        if (why) *why = "its signature does not match the publisher's key";
        return false;
    }
    std::optional<ReleaseList> list = ParseReleaseList(text, why);
    if (!list) return false;
    // On any failure out is left unchanged.
    if (out) *out = std::move(*list);
    return true;
}

bool IsOlderRelease(const std::string& release, const std::string& than) {
    const std::vector<std::string> a = DottedParts(release), b = DottedParts(than);
    // A release with any part that is not decimal is never older.
    if (a.empty() || b.empty()) return false;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string& x = i < a.size() ? a[i] : std::string();
        const std::string& y = i < b.size() ? b[i] : std::string();
        // Leading zeros are gone, so a longer part is larger ("9" < "10"). A missing part counts
        // as "", so "1.2" equals "1.2.0" but is older than "1.2.1".
        if (x.size() != y.size()) return x.size() < y.size();
        if (x != y) return x < y;
    }
    return false;
}

}  // namespace upgrader
