/*
 * Support for the PDF writer's tests. It pins the writer's clock, runs qpdf, pdftotext and
 * pdftoppm through QProcess and turns their exit codes and output into non-fatal gtest checks. It
 * also parses the writer's CR LF file layout back into object offsets and stream ranges.
 * PdfFile::Read fills offsets first and derives streams from them, so Object, Stream and
 * PageContent only see what Read found. Doc's constructor pins the clock, and Close closes the
 * writer, runs the tool checks and reads the file back.
 */
#include "tests/pdf/PdfTestUtil.h"

#include <QProcess>
#include <QStringList>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pdftest {

// tm_year counts from 1900 and tm_mon from 0. The fields are set directly, so no system clock or
// time zone is consulted.
std::tm FixedTime() {
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 14;
    t.tm_hour = 10;
    t.tm_min = 3;
    t.tm_sec = 9;
    return t;
}

// Replaces both the time source and the random-digit source; the lambda yields 7 each time, so
// anything derived from them comes out identical on every run.
void UseFixedClock(pdf::clsPDFCreator& w) {
    w.SetClockForTesting(FixedTime, [] { return 7; });
}

// Runs the program directly, with no shell, so each argument reaches it unchanged. A program that
// does not start within 10 s keeps exitCode -1, the ToolResult default, and gets a message in
// place of output. A crashed program also maps to -1, so it never reads as exit code 0.
ToolResult RunTool(const std::string& program, const std::vector<std::string>& args) {
    QProcess p;
    QStringList list;
    for (const auto& a : args) list << QString::fromStdString(a);
    p.start(QString::fromStdString(program), list);
    ToolResult r;
    if (!p.waitForStarted(10000)) {
        r.output = program + " did not start";
        return r;
    }
    p.waitForFinished(60000);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // All of stdout comes before all of stderr; the two are not interleaved in time order.
    r.output = p.readAllStandardOutput().toStdString() + p.readAllStandardError().toStdString();
    return r;
}

// Because the EXPECTs are non-fatal, the text is still returned after a failed check. The '-'
// argument makes pdftotext print to stdout, which lands in output.
std::string CheckedText(const std::string& path, bool hasPages) {
    ToolResult check = RunTool("qpdf", {"--check", path});
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
    if (!hasPages) return {};
    ToolResult text = RunTool("pdftotext", {"-layout", path, "-"});
    EXPECT_EQ(text.exitCode, 0) << text.output;
    return text.output;
}

namespace {

// 8-bit grayscale pixels, one byte each, width*height bytes row by row.
struct Gray {
    int width = 0, height = 0;
    std::string pixels;
};

// Reads the header fields separated by whitespace, then skips exactly one byte before the raw
// pixels. Only P5 with maxval 255 passes the checks.
Gray ReadPgm(const std::string& bytes) {
    Gray g;
    std::istringstream in(bytes);
    std::string magic;
    int maxval = 0;
    in >> magic >> g.width >> g.height >> maxval;
    // Skips the single separator byte after maxval, so a first pixel that happens to equal a
    // whitespace byte is still kept.
    in.get();
    EXPECT_EQ(magic, "P5");
    EXPECT_EQ(maxval, 255);
    g.pixels = bytes.substr(static_cast<size_t>(in.tellg()));
    EXPECT_EQ(g.pixels.size(), static_cast<size_t>(g.width) * g.height);
    return g;
}

}  // namespace

// pdftoppm's -singlefile writes scratchPrefix.pgm with no page-number suffix. The picture is then
// compared by mean absolute gray difference and by the share of strongly differing pixels.
void ExpectLooksLikeReference(const std::string& pdfPath, const std::string& referencePath,
                              const std::string& scratchPrefix) {
    const ToolResult render = RunTool("pdftoppm", {"-r", "20", "-gray", "-singlefile", pdfPath, scratchPrefix});
    ASSERT_EQ(render.exitCode, 0) << render.output;
    const std::string rendered = movanta::test::TempDir::read(scratchPrefix + ".pgm");
    // The rendering becomes the new reference, and the test is skipped instead of being compared
    // with itself.
    if (std::getenv("MOVANTA_UPDATE_PDF_REFERENCE")) {
        std::ofstream(referencePath, std::ios::binary) << rendered;
        GTEST_SKIP() << "reference written to " << referencePath;
    }
    const Gray got = ReadPgm(rendered), want = ReadPgm(movanta::test::TempDir::read(referencePath));
    ASSERT_EQ(got.width, want.width);
    ASSERT_EQ(got.height, want.height);
    EXPECT_GT(got.width, got.height) << "shown as landscape";
    double sum = 0;
    size_t far = 0;
    // Bytes are cast to uint8_t because char may be signed; this keeps 200 against 10 a difference
    // of 190 rather than a wrapped value.
    for (size_t i = 0; i < got.pixels.size(); ++i) {
        const int diff = std::abs(static_cast<uint8_t>(got.pixels[i]) - static_cast<uint8_t>(want.pixels[i]));
        sum += diff;
        far += diff > 64;
    }
    // Passes with a mean difference under 2 levels and fewer than 1% of pixels off by more than
    // 64. For example, 10000 pixels allow at most 99 such pixels.
    EXPECT_LT(sum / got.pixels.size(), 2.0);
    EXPECT_LT(far, got.pixels.size() / 100);
}

namespace {

// Like find, but records a non-fatal failure when what is absent; the caller still receives npos
// and must cope with it.
size_t FindOrFail(const std::string& s, const std::string& what, size_t from = 0) {
    size_t at = s.find(what, from);
    if (at == std::string::npos) ADD_FAILURE() << "not found: " << what;
    return at;
}

}  // namespace

PdfFile PdfFile::Read(const std::string& path) {
    PdfFile f;
    f.bytes = movanta::test::TempDir::read(path);
    const std::string& b = f.bytes;
    // rfind finds the last match, so this holds only when the final 8 bytes are exactly this
    // marker.
    EXPECT_EQ(b.rfind("%%EOF\r\r\n"), b.size() - 8) << "file end";
    const size_t sx = b.rfind("startxref\r");
    if (sx == std::string::npos) {
        ADD_FAILURE() << "no startxref";
        return f;
    }
    // Offset 10 skips "startxref\r", and stoul stops at the CR that ends the number.
    const size_t xref = std::stoul(b.substr(sx + 10));
    EXPECT_EQ(b.compare(xref, 6, "xref\r\n"), 0) << "startxref points at xref";
    size_t pos = xref + 6;
    const size_t eol = b.find("\r\n", pos);
    const std::string header = b.substr(pos, eol - pos);
    // rfind(x, 0) == 0 is a starts-with test, so only a single subsection starting at object 0 is
    // accepted.
    EXPECT_EQ(header.rfind("0 ", 0), 0u);
    // A header of "0 8" gives count 8: the free entry 0 plus objects 1 to 7.
    const int count = std::stoi(header.substr(2));
    pos = eol + 2;
    EXPECT_EQ(b.substr(pos, 20), "0000000000 65535 f\r\n");
    pos += 20;
    // Every entry is exactly 20 bytes, 10 offset digits then " 00000 n\r\n", so entries are read
    // at a fixed stride. Object n must sit at the offset given in entry n.
    for (int n = 1; n < count; ++n, pos += 20) {
        const std::string entry = b.substr(pos, 20);
        EXPECT_EQ(entry.substr(10), " 00000 n\r\n") << "entry " << n;
        const size_t at = std::stoul(entry.substr(0, 10));
        const std::string head = std::to_string(n) + " 0 obj\r\n";
        EXPECT_EQ(b.compare(at, head.size(), head), 0) << "object " << n << " at " << at;
        f.offsets[n] = at;
    }
    // The trailer must follow right after count entries; anything else means the count disagrees
    // with the entries written.
    EXPECT_EQ(b.compare(pos, 8, "trailer\r"), 0) << "xref has " << count << " entries";
    EXPECT_NE(b.find("/Size " + std::to_string(count) + "\r", pos), std::string::npos);

    // Every stream: its /Length (direct, or an indirect object) covers its data exactly.
    for (size_t s = b.find("stream\r\n"); s != std::string::npos; s = b.find("stream\r\n", s + 8)) {
        // "endstream\r\n" also contains "stream\r\n"; the three bytes before the match tell the
        // two apart.
        if (s >= 3 && b.compare(s - 3, 3, "end") == 0) continue;
        // The nearest "/Length " before the keyword is taken as this stream's dictionary entry.
        const size_t dict = b.rfind("/Length ", s);
        const size_t numEnd = b.find_first_of(" >", dict + 8);
        int length = std::stoi(b.substr(dict + 8, numEnd - dict - 8));
        // A number followed by " 0 R" is a reference; the length is then the number on the line
        // after that object's header. In the one-page document, "/Length 7 0 R" leads to object 7,
        // whose body is 7.
        if (b.compare(numEnd, 5, " 0 R ") == 0 || b.compare(numEnd, 5, " 0 R\r") == 0 ||
            b.compare(numEnd, 4, " 0 R") == 0) {
            const size_t obj = f.offsets.count(length) ? f.offsets[length] : std::string::npos;
            if (obj == std::string::npos) {
                ADD_FAILURE() << "no length object " << length;
                continue;
            }
            const size_t value = b.find("\r\n", obj) + 2;
            length = std::stoi(b.substr(value));
        }
        // The data starts right after "stream\r\n". A lone CR between the data and "endstream" is
        // accepted and is not counted in /Length.
        const size_t end = s + 8 + length;
        const bool ok = b.compare(end, 9, "endstream") == 0 || b.compare(end, 10, "\rendstream") == 0;
        EXPECT_TRUE(ok) << "stream at " << s << " with length " << length;
        // The owner is the object with the largest header offset below s; a stream before every
        // listed object lands under key 0.
        int owner = 0;
        for (const auto& [n, at] : f.offsets)
            if (at < s && (owner == 0 || at > f.offsets[owner])) owner = n;
        f.streams[owner] = {s + 8, static_cast<size_t>(length)};
    }
    return f;
}

// Returns the body from after the header line up to the next "endobj\r\n". An unknown n is a
// non-fatal failure and yields empty text.
std::string PdfFile::Object(int n) const {
    auto it = offsets.find(n);
    if (it == offsets.end()) {
        ADD_FAILURE() << "no object " << n;
        return {};
    }
    const size_t start = bytes.find("\r\n", it->second) + 2;
    return bytes.substr(start, FindOrFail(bytes, "endobj\r\n", start) - start);
}

std::string PdfFile::Stream(int n) const {
    auto it = streams.find(n);
    if (it == streams.end()) {
        ADD_FAILURE() << "no stream in object " << n;
        return {};
    }
    return bytes.substr(it->second.first, it->second.second);
}

std::string PdfFile::PageContent(int k) const {
    size_t at = 0;
    // The CR in the pattern excludes "/Type /Pages", and +1 moves past the match so the next round
    // finds the following page. Pages are counted in file order.
    for (int i = 0; i < k; ++i) at = FindOrFail(bytes, "/Type /Page\r", at) + 1;
    const size_t c = FindOrFail(bytes, "/Contents ", at) + 10;
    // stoi reads the object number and stops at the blank before "0 R".
    return Stream(std::stoi(bytes.substr(c)));
}

// Splits on CR LF only, so a lone CR or LF stays inside a line. "a\r\nb\r\n" gives {a, b} with no
// empty last line, and an empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t e = text.find("\r\n", pos);
        if (e == std::string::npos) e = text.size();
        out.push_back(text.substr(pos, e - pos));
        pos = e + 2;
    }
    return out;
}

// Writes the 14-byte file header, the info header, the palette and the padded rows, with all
// fields little-endian. Fields are taken as given, so tests can build inconsistent headers.
std::string Bmp::Bytes() const {
    auto put32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    auto put16 = [](std::string& s, uint16_t v) {
        s += static_cast<char>(v & 0xFF);
        s += static_cast<char>(v >> 8);
    };
    // Rounds each row up to whole 4-byte words. For 24 bits and width 122, (2928 + 31) / 32 * 4 =
    // 368 bytes: 366 data bytes and 2 pad bytes. A negative width counts by its magnitude.
    const uint32_t rowSize = (static_cast<uint32_t>(bits) * static_cast<uint32_t>(width < 0 ? -width : width) + 31) / 32 * 4;
    std::string pixels;
    for (const auto& row : rows) {
        std::string r(row.begin(), row.end());
        // resize pads short rows with padByte and cuts rows longer than rowSize.
        r.resize(rowSize, static_cast<char>(padByte));
        pixels += r;
    }
    const uint32_t dataOffset = 14 + infoSize + static_cast<uint32_t>(palette.size());
    std::string s = "BM";
    // File size field, then a zero reserved field, then the offset of the pixel data.
    put32(s, dataOffset + static_cast<uint32_t>(pixels.size()));
    put32(s, 0);
    put32(s, dataOffset);
    std::string info;
    put32(info, infoSize);
    put32(info, static_cast<uint32_t>(width));
    put32(info, static_cast<uint32_t>(height));
    put16(info, 1);
    put16(info, bits);
    put32(info, compression);
    put32(info, static_cast<uint32_t>(pixels.size()));
    // Horizontal and vertical resolution fields.
    put32(info, 2835);
    put32(info, 2835);
    put32(info, coloursUsed);
    put32(info, 0);
    // Zero-fills the info header up to infoSize, or truncates what was written when infoSize is
    // under 40.
    info.resize(infoSize, '\0');
    s += info;
    s.append(palette.begin(), palette.end());
    return s + pixels;
}

// dir is declared before w and path, so the folder exists before the body uses it.
Doc::Doc(const std::string& name) {
    path = dir.fileStr(name);
    UseFixedClock(w);
}

// The text the checks return is dropped; only their expectations count.
PdfFile Doc::Close(bool hasPages) {
    w.ClosePDFFile();
    CheckedText(path, hasPages);
    return PdfFile::Read(path);
}

}  // namespace pdftest
