#pragma once
// A text file written whole or not at all (platform::AtomicFile), with the program's
// errors: the text goes to a temporary file beside the target (owner-only), which
// replaces the target only when Commit succeeds. Abandoned (also by the destructor) the
// temporary file is removed and the target stays as it was.
#include <string>
#include <string_view>

#include "platform/FileWrite.h"

class AtomicTextFile {
public:
    explicit AtomicTextFile(std::string path);
    ~AtomicTextFile();
    AtomicTextFile(const AtomicTextFile&) = delete;
    AtomicTextFile& operator=(const AtomicTextFile&) = delete;

    // Creates the temporary file; false when the folder cannot take it.
    bool Open();
    bool IsOpen() const { return file_.IsOpen(); }
    // Raise VbError (61 disk full, 57 device I/O, 52 not open) when the text cannot be written.
    void Write(std::string_view text);
    // The line and CR LF.
    void PrintLine(std::string_view line);
    // Writes out, syncs and renames over the target; raises VbError on any failure
    // (the temporary file is then removed and the target left untouched).
    void Commit();
    void Abandon();
    const std::string& Path() const { return path_; }

private:
    [[noreturn]] void Fail(int err);

    std::string path_;
    platform::AtomicFile file_;
};
