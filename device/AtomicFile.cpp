/*
 * Wraps platform::AtomicFile so that its failures reach callers as VbError. Open reports failure
 * as false. Write and Commit raise bad file name while nothing is open, and turn any errno the
 * file returns into disk full or device I/O. The destructor abandons the temporary file.
 */
#include "device/AtomicFile.h"

#include <cerrno>
#include <cstring>

#include "common/Error.h"

AtomicTextFile::AtomicTextFile(std::string path) : path_(std::move(path)) {}

AtomicTextFile::~AtomicTextFile() { Abandon(); }

bool AtomicTextFile::Open() { return file_.Open(path_) == 0; }

void AtomicTextFile::Fail(int err) {
    // ENOSPC, EDQUOT and EFBIG map to disk full and every other errno to device I/O; the text adds
    // the step that failed and the system's wording.
    long number = (err == ENOSPC || err == EDQUOT || err == EFBIG) ? vbErrDiskFull : vbErrDeviceIO;
    throw VbError(number, ErrorDescription(number) + " (" + file_.FailedStep() + ": " + std::strerror(err) + ")",
                  "AtomicTextFile");
}

void AtomicTextFile::Write(std::string_view text) {
    // A Write before a successful Open raises rather than writing nowhere.
    if (!file_.IsOpen()) throw VbError(vbErrBadFileName, ErrorDescription(vbErrBadFileName), "AtomicTextFile");
    if (int err = file_.Write(text)) Fail(err);
}

void AtomicTextFile::PrintLine(std::string_view line) {
    Write(line);
    Write("\r\n");
}

void AtomicTextFile::Commit() {
    if (!file_.IsOpen()) throw VbError(vbErrBadFileName, ErrorDescription(vbErrBadFileName), "AtomicTextFile");
    if (int err = file_.Commit()) Fail(err);
}

void AtomicTextFile::Abandon() { file_.Abandon(); }
