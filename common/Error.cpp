/*
 * Backs the program's error type. It maps error numbers to standard descriptions, builds and
 * throws VbError exceptions, formats the one-line report a trapping procedure logs or shows, and
 * turns any std::exception into a VbError. RaiseError and the one-argument constructor both fall
 * back on ErrorDescription, so every number gets some text.
 */
#include "common/Error.h"

#include <new>

std::string ErrorDescription(long number) {
    switch (number) {
        case 5: return "Invalid procedure call or argument";
        case 6: return "Overflow";
        case 7: return "Out of memory";
        case 9: return "Subscript out of range";
        case 11: return "Division by zero";
        case 13: return "Type mismatch";
        case 52: return "Bad file name or number";
        case 53: return "File not found";
        case 54: return "Bad file mode";
        case 55: return "File already open";
        case 57: return "Device I/O error";
        case 58: return "File already exists";
        case 61: return "Disk full";
        case 62: return "Input past end of file";
        case 70: return "Permission denied";
        case 75: return "Path/File access error";
        case 76: return "Path not found";
        case 91: return "Object variable or With block variable not set";
        case 382: return "'Item' property cannot be set at run time";
        case 440: return "Automation error";
        // Any number not listed, negative ones included, shares this text.
        default: return "Application-defined or object-defined error";
    }
}

VbError::VbError(long number, std::string description, std::string source)
    : std::runtime_error(description), number_(number), description_(std::move(description)), source_(std::move(source)) {}

void RaiseError(long number, const std::string& source, const std::string& description) {
    // An empty description stands for the standard one, so an error cannot be raised with a blank
    // description.
    throw VbError(number, description.empty() ? ErrorDescription(number) : description, source);
}

std::string ErrorReport(long number, const std::string& description, const std::string& procedure,
                        const std::string& objectPhrase, int line, bool withLine) {
    std::string s = "Error " + std::to_string(number) + " (" + description + ") in procedure " + procedure + " of " +
                    objectPhrase;
    // ErrorReport(6, "Overflow", "GetHexSum8", "Module modFunc", 12) gives "Error 6 (Overflow) in
    // procedure GetHexSum8 of Module modFunc Line: 12".
    if (withLine) s += " Line: " + std::to_string(line);
    return s;
}

std::string ErrorReport(const VbError& e, const std::string& procedure, const std::string& objectPhrase, int line,
                        bool withLine) {
    return ErrorReport(e.Number(), e.Description(), procedure, objectPhrase, line, withLine);
}

VbError ToVbError(const std::exception& e) {
    if (auto* vb = dynamic_cast<const VbError*>(&e)) return *vb;
    if (dynamic_cast<const std::bad_alloc*>(&e)) return VbError(7);
    // The exception's what() text becomes the description, and the source is left empty.
    return VbError(5, e.what(), "");
}
