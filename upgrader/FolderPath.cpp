#include "upgrader/FolderPath.h"

#include <cerrno>
#include <climits>
#include <unistd.h>

#include <memory>
#include <vector>

#include "platform/PathText.h"
#include "upgrader/UpgraderUtil.h"

namespace upgrader {

namespace {
// As many links as the system follows in one path.
constexpr size_t kMostLinks = 40;

bool Trusted(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

// Puts the names of path on the stack, the first on top; "" and "." name nothing.
void PushNames(const std::string& path, std::vector<std::string>* names) {
    std::vector<std::string> in;
    for (size_t at = 0; at <= path.size();) {
        size_t end = path.find('/', at);
        if (end == std::string::npos) end = path.size();
        if (end > at && path.compare(at, end - at, ".") != 0) in.push_back(path.substr(at, end - at));
        at = end + 1;
    }
    names->insert(names->end(), in.rbegin(), in.rend());
}

std::string Join(const std::string& folder, const std::string& name) { return folder == "/" ? "/" + name : folder + "/" + name; }

std::string Parent(const std::string& folder) {
    const size_t slash = folder.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : folder.substr(0, slash);
}

// What a link points to, or errno.
int ReadLink(const std::string& path, std::string* target) {
    std::string buffer(PATH_MAX, '\0');
    const ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) return errno;
    if (static_cast<size_t>(n) >= buffer.size()) return ENAMETOOLONG;
    buffer.resize(static_cast<size_t>(n));
    *target = std::move(buffer);
    return 0;
}
}  // namespace

std::string WhyOthersMayChange(const struct stat& st, const std::string& what) {
    if (!Trusted(st.st_uid)) return what + " belongs to another user: give it to root or to the user who upgrades";
    if (st.st_mode & (S_IWGRP | S_IWOTH))
        return "other users may write to " + what + ": take the write permission of the group and of others from it";
    return "";
}

FolderWay FollowFolderPath(const std::string& path, const std::string& what) {
    FolderWay way;
    auto lost = [&way](int err, std::string why) {
        way.kind = FolderWay::Lost;
        way.error = err;
        way.why = std::move(why);
        return way;
    };
    // A call on the way failed at the path shown.
    auto failed = [&lost](int err, const std::string& shown) {
        return lost(err, err == ENAMETOOLONG ? std::string("the path is too long")
                                             : shown + " cannot be examined (" + Reason(err) + ")");
    };
    auto open = [&way](std::string why) {
        way.kind = FolderWay::Open;
        way.why = std::move(why);
        return way;
    };
    if (path.empty()) return lost(ENOENT, "no folder is named");
    std::vector<std::string> names;
    PushNames(path, &names);
    std::string at = "/";  // the folder reached so far: no link, and no one else's to change
    if (path[0] != '/') {
        const std::unique_ptr<char, decltype(&::free)> cwd(::getcwd(nullptr, 0), &::free);
        if (!cwd) return failed(errno, "the working folder");
        PushNames(cwd.get(), &names);
    }
    struct stat here {};
    if (::lstat(at.c_str(), &here) != 0) return failed(errno, at);
    // Each link followed, with how many names were left under it then: met again before
    // any of those names was taken, it leads round to itself however often it is followed.
    struct Followed {
        std::string link;
        size_t under;
        bool passed;  // a name under it was taken since
    };
    std::vector<Followed> followed;
    while (!names.empty()) {
        const std::string name = names.back();
        names.pop_back();
        for (auto& f : followed) f.passed = f.passed || names.size() < f.under;
        if (name == "..") {  // a folder already on the way
            at = Parent(at);
            if (::lstat(at.c_str(), &here) != 0) return failed(errno, platform::QuotePath(at));
            continue;
        }
        const std::string shown = platform::QuotePath(at);
        if (!Trusted(here.st_uid))
            return open(shown + ", a folder on the way to " + what +
                        ", belongs to another user: give that folder to root or to the user who upgrades, or move the "
                        "installation out of it");
        const bool writable = (here.st_mode & (S_IWGRP | S_IWOTH)) != 0;
        if (writable && !(here.st_mode & S_ISVTX))
            return open("other users may write to " + shown + ", a folder on the way to " + what +
                        ": take the write permission of the group and of others from that folder");
        const std::string next = Join(at, name);
        const std::string nextShown = platform::QuotePath(next);
        struct stat st {};
        if (::lstat(next.c_str(), &st) != 0) {
            const int err = errno;
            if (err != ENOENT) return failed(err, nextShown);
            way.missing = names.empty();  // the folder itself, in a folder no one else can change
            return lost(err, nextShown + " does not exist");
        }
        if (S_ISLNK(st.st_mode)) {
            // In a sticky folder the link's owner may put another in its place.
            if (writable && !Trusted(st.st_uid))
                return open("the link " + nextShown + " on the way to " + what +
                            " belongs to another user, in a folder other users may write to: put a link of root's or "
                            "of the user who upgrades in its place");
            for (const auto& f : followed)
                if (f.link == next && !f.passed) return lost(ELOOP, "a loop of links at " + nextShown);
            if (followed.size() == kMostLinks)
                return lost(ELOOP, "more than " + std::to_string(kMostLinks) + " links on the way");
            followed.push_back({next, names.size(), false});
            std::string target;
            if (const int err = ReadLink(next, &target)) return failed(err, nextShown);
            if (target.empty()) return lost(ENOENT, nextShown + " is a link to no name");
            PushNames(target, &names);
            if (target[0] == '/') {
                at = "/";
                if (::lstat(at.c_str(), &here) != 0) return failed(errno, at);
            }
            continue;
        }
        if (!S_ISDIR(st.st_mode)) return lost(ENOTDIR, nextShown + " is a file where a folder should be");
        at = next;
        here = st;
    }
    if (std::string why = WhyOthersMayChange(here, what); !why.empty()) return open(why);
    way.kind = FolderWay::Closed;
    way.folder = at;
    return way;
}

}  // namespace upgrader
