#pragma once
// Another local user, as an attacker on the same machine: a child process that has given
// up root for the unprivileged "nobody" (65534) and does, each time the test asks, what
// the test gave it to do, telling back what came of it. It ends when the test lets it go,
// when the test process ends (its socket closes), or after ten minutes whatever happens.
#include <sys/types.h>

#include <functional>
#include <string>

namespace movanta::test {

class OtherUser {
public:
    static constexpr uid_t kUid = 65534;
    static constexpr gid_t kGid = 65534;
    // True where a test can act as another user (it runs as root); why otherwise.
    static bool Possible(std::string* why);

    // Starts the process; deed runs in it, as that user, at every Ask().
    explicit OtherUser(std::function<std::string()> deed);
    ~OtherUser();
    OtherUser(const OtherUser&) = delete;
    OtherUser& operator=(const OtherUser&) = delete;

    // Has the process do its deed once more and returns what it told; "ended: ..." when
    // the process is gone.
    std::string Ask();

private:
    pid_t pid_ = -1;
    int fd_ = -1;  // the test's end of the socket pair to the process
};

}  // namespace movanta::test
