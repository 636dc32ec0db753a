#pragma once
// A full disk for the lifetime of the object: the files of this process may grow to the
// given size only, and a write beyond fails with EFBIG (SIGXFSZ is ignored meanwhile).
#include <sys/resource.h>

#include <csignal>

namespace movanta::test {

class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) : handler_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit small = saved_;
        small.rlim_cur = bytes;
        set_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool IsSet() const { return set_; }

private:
    void (*handler_)(int);
    rlimit saved_{};
    bool set_ = false;
};

}  // namespace movanta::test
