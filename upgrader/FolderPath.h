#pragma once
// The way to a folder the upgrade trusts. Whoever may rename, remove or add a name in any
// folder on the way to the install folder can put a folder or a link of their own in its
// place while the upgrade runs, and have it write and remove files there by the path it
// was given: checking the install folder alone is not enough. So the whole way is checked,
// as OpenSSH and sudo check the folders above a file they trust.
#include <sys/stat.h>

#include <string>

namespace upgrader {

// Where a path to a folder leads, and whether another user could change that.
struct FolderWay {
    enum Kind {
        Closed,  // only root and this user can change it: folder is where it leads
        Open,    // another user could (why, with what to do about it)
        Lost,    // the path cannot be followed (error, an errno; why, the cause)
    };
    Kind kind = Lost;
    std::string folder;  // without links, "." or "..": work on this, never on the path again
    std::string why;
    int error = 0;
    // Lost only: the folder it leads to is not there, and the way to it was followed to
    // its last name through folders no one else could change. Any other Lost way cannot
    // be reached, whatever may stand at its end.
    bool missing = false;
};

// Follows path one name at a time, from "/" (a relative path from the working folder),
// through links as the system does, and tells whether any user other than root and this
// one could make it lead elsewhere or change the folder it leads to. Every folder on the
// way must be root's or this user's and closed to writes of its group and of others, or
// have the sticky bit, where only a name's owner may change it: then a link in it must be
// root's or this user's (a folder in it is checked as the next folder on the way). The
// folder it leads to must pass WhyOthersMayChange. What names that folder in why ("the
// install folder"). A way it cannot follow (a name missing or not a folder on the way, a
// loop of links, more than 40 links, a path too long) is Lost, with the cause in why.
FolderWay FollowFolderPath(const std::string& path, const std::string& what);

// Why other users could change what lies in the folder of this status, with what to do
// about it; what names the folder ("the install folder", "it"). Empty when they cannot:
// it is this user's or root's, and neither its group nor others may write to it.
std::string WhyOthersMayChange(const struct stat& st, const std::string& what);

}  // namespace upgrader
