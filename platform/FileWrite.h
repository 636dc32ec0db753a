#pragma once
// Files the POSIX way, without Qt: every byte of a buffer to a descriptor, a file written
// whole or not at all, and a bounded file read whole. Errors are errno values (0 is
// success); each caller turns them into its own error.
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Writes all n bytes, again after an interrupted or partial write; false with errno set.
bool WriteAll(int fd, const char* data, size_t n);

// Reads the regular file open at fd whole into out, judged by the size of the file opened
// (not of whatever its name points to afterwards). 0; EINVAL when it is no regular file,
// EFBIG when it holds more than maxBytes, before a byte is read; or the errno of the read.
// A file that shrinks meanwhile gives what it still holds. The caller closes fd.
int ReadOpenFile(int fd, size_t maxBytes, std::string& out);
// Syncs the folder itself, so that a rename or removal in it lasts; best effort.
void SyncFolder(const std::string& folder);

// A file written whole or not at all: the bytes go to a temporary file beside the target
// (owner-only), which Commit syncs and renames over the target. Abandoned (also by the
// destructor) the temporary file is removed and the target stays as it was.
class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file for target: under a fresh name beside it, or at tempPath
    // when one is given (which must not exist). 0 or errno. The fresh name is "." target's
    // name "." and six letters or digits; where that would pass the folder's limit on a name,
    // it holds only as much of the target's name as fits.
    int Open(const std::string& target, const std::string& tempPath = "");
    bool IsOpen() const { return fd_ >= 0; }
    // The temporary file's descriptor, for its mode and owner; -1 when not open.
    int Fd() const { return fd_; }
    const std::string& TempPath() const { return tempPath_; }
    // Buffered; 0 or errno (the file is then abandoned).
    int Write(std::string_view bytes);
    // Appends the whole content of the file at source; 0 or errno (a source that cannot
    // be read leaves the file open; a failed write abandons it). Each piece read goes to
    // seen, when given, as it is written: what was copied can be checked without reading
    // the source twice.
    int CopyFrom(const std::string& source, const std::function<void(std::string_view)>& seen = {});
    // Writes out, syncs, closes and renames over the target, then syncs its folder. 0 or
    // errno; on failure the temporary file is removed and FailedStep() names the step
    // ("writing", "syncing", "closing", "renaming").
    int Commit();
    void Abandon();
    const char* FailedStep() const { return failedStep_; }

private:
    int Fail(int err, const char* step);
    int Flush();

    std::string target_;
    std::string tempPath_;
    std::string buffer_;
    const char* failedStep_ = "";
    int fd_ = -1;
};

// The temporary names a write that was cut off leaves beside a file named stem: AtomicFile's
// "." stem "." and six letters or digits, and with plainForm also the form without the
// leading dot (a QSaveFile's, as the settings file's).
bool IsLeftoverTempName(std::string_view name, std::string_view stem, bool plainForm = false);
// Removes the regular files of this user in folder whose names match; a link, a folder or
// another user's file is never touched. The number removed; their names go to removed
// when it is given.
int RemoveOwnFiles(const std::string& folder, const std::function<bool(std::string_view name)>& match,
                   std::vector<std::string>* removed = nullptr);
// Removes, in the same way, the left-over temporary files of the given stems.
int RemoveLeftoverTemps(const std::string& folder, const std::vector<std::string>& stems, bool plainForm = false);

}  // namespace platform
