// The close of a document as the file system sees it: the calls of this program to fsync
// and rename are watched (and an fsync made to fail) by wrapping the C library's own.
#include "tests/pdf/PdfTestUtil.h"

#include <gmock/gmock.h>

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <unistd.h>

using namespace pdf;
using namespace pdftest;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::StartsWith;

namespace {

// The wrappers read gWatching without taking the lock, hence atomic. gCalls and gFailFsyncWith are
// changed only under gMutex.
std::atomic<bool> gWatching{false};
std::mutex gMutex;
std::vector<std::string> gCalls;
// This is the errno value the next watched fsync fails with; 0 means none. It is cleared after one
// failure, so only the first fsync fails.
int gFailFsyncWith = 0;

// The descriptor is turned back into a path through its /proc/self/fd link. readlink does not
// terminate the buffer, so the length comes from n. A failure gives "?".
std::string PathOf(int fd) {
    char buf[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "?";
}

// Records fsync and rename calls made while it lives.
class FileCallWatch {
public:
    // The old records are cleared and the failure is set under the lock before watching starts, so
    // nothing from an earlier watch is kept.
    explicit FileCallWatch(int failFsyncWith = 0) {
        std::lock_guard<std::mutex> lock(gMutex);
        gCalls.clear();
        gFailFsyncWith = failFsyncWith;
        gWatching = true;
    }
    // Only watching stops; the records stay until the next watch. The tests read Calls() inside
    // the watch's block.
    ~FileCallWatch() { gWatching = false; }
    std::vector<std::string> Calls() const {
        std::lock_guard<std::mutex> lock(gMutex);
        return gCalls;
    }
};

}  // namespace

// This definition is used for this program's fsync calls, and the C library's one is looked up
// once with RTLD_NEXT. A failing call returns -1 without reaching the real fsync.
extern "C" int fsync(int fd) {
    using Fn = int (*)(int);
    static const Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "fsync"));
    if (gWatching) {
        std::lock_guard<std::mutex> lock(gMutex);
        gCalls.push_back("fsync " + PathOf(fd));
        if (gFailFsyncWith) {
            errno = gFailFsyncWith;
            gFailFsyncWith = 0;
            return -1;
        }
    }
    return real(fd);
}

// Every watched rename is recorded and then always passed on to the C library's rename.
extern "C" int rename(const char* from, const char* to) {
    using Fn = int (*)(const char*, const char*);
    static const Fn real = reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, "rename"));
    if (gWatching) {
        std::lock_guard<std::mutex> lock(gMutex);
        gCalls.push_back(std::string("rename ") + from + " -> " + to);
    }
    return real(from, to);
}

// The close must sync the document's temporary file, rename it onto the target, and then sync the
// folder, in that order.
TEST(PdfDurability, TheDocumentAndItsFolderAreSyncedAroundTheRename) {
    movanta::test::TempDir folder;
    // The folder is canonical so that its path matches the resolved paths that PathOf reads from
    // /proc.
    const std::string dir = std::filesystem::canonical(folder.str()).string();
    const std::string target = folder.write("sleeplogtemp.pdf", "old");
    clsPDFCreator w;
    UseFixedClock(w);
    std::string path = dir + "/sleeplogtemp.pdf";
    w.InitPDFFile(path);
    w.BeginPage();
    w.EndPage();
    std::vector<std::string> calls;
    {
        FileCallWatch watch;
        w.ClosePDFFile();
        calls = watch.Calls();
    }
    const std::string part = dir + "/.sleeplogtemp.pdf.";  // the document's file beside the target
    EXPECT_THAT(calls, ElementsAre(StartsWith("fsync " + part), AllOf(StartsWith("rename " + part), EndsWith(" -> " + path)),
                                   "fsync " + dir));
    EXPECT_THAT(movanta::test::TempDir::read(target), StartsWith("%PDF-1.3"));
}

TEST(PdfDurability, ADocumentThatCannotReachTheDiskLeavesTheOldFile) {
    movanta::test::TempDir folder;
    const std::string target = folder.write("sleeplogtemp.pdf", "old");
    // The first fsync of each close fails. EIO must give error number 57 and ENOSPC 61, and the
    // old file must stay unchanged.
    for (int error : {EIO, ENOSPC}) {
        SCOPED_TRACE(error);
        clsPDFCreator w;
        UseFixedClock(w);
        std::string path = target;
        w.InitPDFFile(path);
        w.BeginPage();
        w.EndPage();
        long number = 0;
        {
            FileCallWatch watch(error);
            number = ErrorOf([&] { w.ClosePDFFile(); });
        }
        EXPECT_EQ(number, error == EIO ? 57 : 61);
        EXPECT_EQ(movanta::test::TempDir::read(target), "old");
        // Only the target remains, so no temporary file is left behind after the failure.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.str()), std::filesystem::directory_iterator()), 1)
            << "the unsynced document is removed";
    }
}
