#pragma once
// The writer's failures: an error number and its standard description (the same numbers
// and texts as the program's error reports), plus a detail for the developer.
#include <stdexcept>
#include <string>

namespace pdf {

enum PdfErrorNumber : long {
    kErrInvalidCall = 5,      // a call out of order, an invalid name or argument
    kErrOverflow = 6,         // a number out of range (object or page numbers, non-finite values)
    kErrSubscript = 9,        // a font style outside 0 to 3
    kErrDeviceIO = 57,        // a write that failed
    kErrDiskFull = 61,        // no room left for the document
    kErrPermission = 70,      // the file or its folder may not be written or read
    kErrPathAccess = 75,      // the path names something that is not a file
    kErrPathNotFound = 76,    // the folder does not exist
};

class PdfError : public std::runtime_error {
public:
    PdfError(long number, const std::string& detail);
    long Number() const { return number_; }
    // The standard description of the number ("Overflow", "Subscript out of range", ...).
    const std::string& Description() const { return description_; }
    const std::string& Detail() const { return detail_; }

private:
    long number_;
    std::string description_;
    std::string detail_;
};

}  // namespace pdf
