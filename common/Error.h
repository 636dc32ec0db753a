#pragma once
// The program's error: a number, a description and a source, raised as a C++
// exception; and the one error report a procedure builds when it traps a failure.
#include <stdexcept>
#include <string>

// Error numbers in use, with their standard descriptions (ErrorDescription).
enum VbErrorNumber : long {
    vbErrInvalidCall = 5,        // "Invalid procedure call or argument"
    vbErrOverflow = 6,           // "Overflow"
    vbErrOutOfMemory = 7,        // "Out of memory"
    vbErrSubscript = 9,          // "Subscript out of range"
    vbErrDivByZero = 11,         // "Division by zero"
    vbErrTypeMismatch = 13,      // "Type mismatch"
    vbErrBadFileName = 52,       // "Bad file name or number"
    vbErrFileNotFound = 53,      // "File not found"
    vbErrBadFileMode = 54,       // "Bad file mode"
    vbErrFileAlreadyOpen = 55,   // "File already open"
    vbErrDeviceIO = 57,          // "Device I/O error"
    vbErrFileExists = 58,        // "File already exists"
    vbErrDiskFull = 61,          // "Disk full"
    vbErrInputPastEnd = 62,      // "Input past end of file"
    vbErrPermissionDenied = 70,  // "Permission denied"
    vbErrPathAccess = 75,        // "Path/File access error"
    vbErrPathNotFound = 76,      // "Path not found"
    vbErrObjectNotSet = 91,      // "Object variable or With block variable not set"
    vbErrPropertyRunTime = 382,  // "'Item' property cannot be set at run time"
    vbErrTransport = 440,        // "Automation error": a failed request
};

// Standard description of an error number ("Application-defined or object-defined error" for others).
std::string ErrorDescription(long number);

class VbError : public std::runtime_error {
public:
    VbError(long number, std::string description, std::string source = "");
    // With the standard description of the number.
    explicit VbError(long number) : VbError(number, ErrorDescription(number), "") {}
    long Number() const { return number_; }
    const std::string& Description() const { return description_; }
    const std::string& Source() const { return source_; }

private:
    long number_;
    std::string description_;
    std::string source_;
};

// Raises the error (the runtime's Err.Raise).
[[noreturn]] void RaiseError(long number, const std::string& source = "", const std::string& description = "");

// "Error <n> (<description>) in procedure <procedure> of <objectPhrase> Line: <line>".
// objectPhrase is the kind word and the object's name ("Form frmMain", "Module modFunc",
// "Class Module UARTComm"). withLine false leaves " Line: ..." out.
std::string ErrorReport(long number, const std::string& description, const std::string& procedure,
                        const std::string& objectPhrase, int line, bool withLine = true);
std::string ErrorReport(const VbError& e, const std::string& procedure, const std::string& objectPhrase, int line,
                        bool withLine = true);
// Any other exception becomes a VbError: std::bad_alloc error 7, anything else error 5 with its text.
VbError ToVbError(const std::exception& e);
