#pragma once
// Helpers of the PDF writer's tests: a writer on a fixed clock, the external checks every
// written document goes through (qpdf, pdftotext), a reader of the writer's own file
// structure, and a builder of small bitmap files.
#include "pdf/PDFCreator.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <string>
#include <vector>

namespace pdftest {

// The error number a call raises, 0 when it raises none.
template <class F>
long ErrorOf(F&& f) {
    try {
        f();
    } catch (const pdf::PdfError& e) {
        return e.Number();
    }
    return 0;
}


// 14 December 2024, 10:03:09, random digit 7.
std::tm FixedTime();
void UseFixedClock(pdf::clsPDFCreator& w);

struct ToolResult {
    int exitCode = -1;
    std::string output;  // stdout, then stderr
};
ToolResult RunTool(const std::string& program, const std::vector<std::string>& args);

// qpdf --check without errors or warnings; returns what pdftotext reads back. pdftotext
// refuses a document without pages, so such a document gets qpdf's check alone.
std::string CheckedText(const std::string& path, bool hasPages = true);

// Renders the document's first page at 20 dpi in gray (pdftoppm, into scratchPrefix.pgm)
// and compares it with the committed reference picture: small differences of a
// rasteriser pass, a shifted, missing or turned part does not. With the environment
// variable MOVANTA_UPDATE_PDF_REFERENCE set, the rendering replaces the reference.
void ExpectLooksLikeReference(const std::string& pdfPath, const std::string& referencePath,
                              const std::string& scratchPrefix);

// The structure of a file written by the writer, checked on the way: every cross-reference
// entry is 20 bytes and points at its object's "n 0 obj" line, startxref points at "xref",
// and every stream's /Length matches its data.
struct PdfFile {
    std::string bytes;
    std::map<int, size_t> offsets;  // object number -> offset of its "n 0 obj" line
    std::map<int, std::pair<size_t, size_t>> streams;  // object number -> stream data offset, length

    static PdfFile Read(const std::string& path);
    // The text between "n 0 obj\r\n" and "endobj".
    std::string Object(int n) const;
    // The data of the stream in object n.
    std::string Stream(int n) const;
    // The content stream of page k (1 for the first page).
    std::string PageContent(int k) const;
};

// The lines of a text ended by CR LF (the last one without its CR LF).
std::vector<std::string> Lines(const std::string& text);

// A bitmap file. Rows are given bottom row first, each as its pixel bytes without padding
// (24 bits: blue, green, red per pixel); the builder pads them to 4-byte words.
struct Bmp {
    int32_t width = 1, height = 1;
    uint16_t bits = 24;
    uint32_t infoSize = 40, compression = 0, coloursUsed = 0;
    std::vector<uint8_t> palette;  // 4 bytes an entry: blue, green, red, 0
    std::vector<std::vector<uint8_t>> rows;
    uint8_t padByte = 0xEE;  // visible when the reader keeps padding by mistake

    std::string Bytes() const;
};

// A document on a fixed clock in a temporary folder.
struct Doc {
    movanta::test::TempDir dir;
    pdf::clsPDFCreator w;
    std::string path;
    explicit Doc(const std::string& name = "doc.pdf");
    // Closes the document, checks it with qpdf and pdftotext, and reads it back.
    PdfFile Close(bool hasPages = true);
};

}  // namespace pdftest
