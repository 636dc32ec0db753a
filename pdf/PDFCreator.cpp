/*
 * Writes a PDF 1.3 document straight into a file as the calls arrive. InitPDFFile opens the file
 * and writes the info dictionary as object 1 and the catalog as object 2, keeping numbers 3 and 4
 * for the page tree and the shared resources. Pages and recorded page objects then open content
 * streams, and drawing calls append operators to them line by line. Fonts and page objects add
 * their references to fontList_ and formList_. BeginObj records each object's byte offset in
 * xref_, and ClosePDFFile writes objects 4 and 3, the cross-reference table and the trailer, then
 * commits the file. state_ enforces the order of calls: kNew before a document, kOpen between
 * pages, kPage or kForm while a stream is open, and kClosed after a successful close.
 */
#include "pdf/PDFCreator.h"

#include "pdf/PdfFormat.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <random>

#include <unistd.h>

namespace fs = std::filesystem;

namespace pdf {
namespace {

constexpr int kMaxNumber = 32767;  // object and page numbers are 16-bit
// Join puts this lone CR between the lines of one dictionary, while WriteLine ends each write with
// CR LF.
constexpr char CR = '\r';

// std::to_chars needs no locale, and 24 characters hold any int64_t including its sign.
std::string Dec(int64_t value) {
    char buf[24];
    auto end = std::to_chars(buf, buf + sizeof buf, value).ptr;
    return std::string(buf, end);
}

// Pads with leading zeros up to width and never cuts a longer number: Padded(7, 2) gives "07",
// while Padded(123456, 4) stays "123456".
std::string Padded(uint64_t value, int width) {
    std::string digits = Dec(static_cast<int64_t>(value));
    return std::string(digits.size() < static_cast<size_t>(width) ? width - digits.size() : 0, '0') + digits;
}

// Joins the lines of one write with a lone CR.
std::string Join(std::initializer_list<std::string> parts) {
    std::string out;
    bool first = true;
    for (const auto& part : parts) {
        // The separator goes only between parts, so a single part gets no CR and the last part is
        // never followed by one.
        if (!first) out += CR;
        out += part;
        first = false;
    }
    return out;
}

// Upper-cases ASCII letters only; every other byte, including non-ASCII ones, passes through
// unchanged.
std::string Upper(std::string text) {
    for (char& ch : text)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return text;
}

// Drops plain spaces only; tabs and other whitespace remain.
std::string WithoutBlanks(const std::string& text) {
    std::string out;
    for (char ch : text)
        if (ch != ' ') out += ch;
    return out;
}

// Maps an errno value to one of the writer's error numbers; any value not listed becomes
// kErrPathAccess.
long FileErrorNumber(int error) {
    switch (error) {
        case ENOENT: case ENOTDIR: return kErrPathNotFound;
        case EACCES: case EPERM: case EROFS: return kErrPermission;
        case ENOSPC: case EFBIG: case EDQUOT: return kErrDiskFull;
        default: return kErrPathAccess;
    }
}

std::tm LocalNow() {
    std::time_t t = std::time(nullptr);
    // std::localtime returns a pointer into shared static storage, so the result is copied out at
    // once.
    return *std::localtime(&t);
}

std::mt19937& Engine() {
    // One engine per process, seeded once from std::random_device on first use.
    static std::mt19937 engine{std::random_device{}()};
    return engine;
}

int RandomDigit() { return static_cast<int>(Engine()() % 10); }

}  // namespace

// The clock and digit source start as the real ones. The program folder is read from the
// /proc/self/exe link and is used for generated file names; if the link cannot be read, the
// current folder "." is used instead.
clsPDFCreator::clsPDFCreator() : now_(LocalNow), randomDigit_(RandomDigit) {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    programFolder_ = ec ? "." : exe.parent_path().string();
}

// A document that was never closed is discarded when the writer is destroyed.
clsPDFCreator::~clsPDFCreator() { Discard(); }

// Passing an empty function restores the matching default.
void clsPDFCreator::SetClockForTesting(std::function<std::tm()> now, std::function<int()> randomDigit) {
    now_ = now ? std::move(now) : LocalNow;
    randomDigit_ = randomDigit ? std::move(randomDigit) : RandomDigit;
}

// ---- settings ----

void clsPDFCreator::PaperWidth(float vData) {
    // The size is stored in points using the current scaleMode_, so changing the scale later does
    // not change a size already set.
    paperWidth_ = ToPoints(vData);
}

void clsPDFCreator::PaperHeight(float vData) {
    paperHeight_ = ToPoints(vData);
}

// Values are in points (1/72 inch): 0 gives 595.2 x 842, 1 gives 842 x 1190.5, 2 gives 612 x 792
// and 3 gives 612 x 864. Any other value leaves the paper as it was.
void clsPDFCreator::PaperSize(int New_PaperSize) {
    switch (New_PaperSize) {
        case 0: paperWidth_ = 595.2f; paperHeight_ = 842.0f; break;
        case 1: paperWidth_ = 842.0f; paperHeight_ = 1190.5f; break;
        case 2: paperWidth_ = 612.0f; paperHeight_ = 792.0f; break;
        case 3: paperWidth_ = 612.0f; paperHeight_ = 864.0f; break;
        default: break;
    }
}

// Mode 0 is points, 1 inches, 2 millimetres and 3 centimetres. For example, 10 in mode 2 becomes
// 10 * 72 / 25.4, about 28.35 points. An unknown mode yields 0.
float clsPDFCreator::ToPoints(float value) const {
    switch (scaleMode_) {
        case 0: return value;
        case 1: return static_cast<float>(value * 72.0);
        case 2: return static_cast<float>(value * 72.0 / 25.4);
        case 3: return static_cast<float>(value * 72.0 / 2.54);
        default: return 0;
    }
}

// Reverses ToPoints, so Length can report results in the caller's unit.
float clsPDFCreator::FromPoints(float value) const {
    switch (scaleMode_) {
        case 0: return value;
        case 1: return static_cast<float>(value / 72.0);
        case 2: return static_cast<float>(value / 72.0 * 25.4);
        case 3: return static_cast<float>(value / 72.0 * 2.54);
        default: return 0;
    }
}

// Every coordinate and drawn length passes through here: it is converted to points and then
// formatted by FormatNum with the argument 3.
std::string clsPDFCreator::P(float value) const { return FormatNum(ToPoints(value), 3); }

// ---- checks ----

void clsPDFCreator::RequireOpen(const char* call) const {
    // Calls that add objects outside any stream need kOpen. The error message names the state that
    // blocked the call.
    if (state_ == State::kOpen) return;
    const char* why = state_ == State::kPage   ? " while a page is open"
                      : state_ == State::kForm ? " while a page object is recorded"
                                               : " without an open document";
    throw PdfError(kErrInvalidCall, std::string(call) + why);
}

void clsPDFCreator::RequireStream(const char* call) const {
    // Drawing operators need an open content stream, either a page or a page object being
    // recorded.
    if (state_ == State::kPage || state_ == State::kForm) return;
    throw PdfError(kErrInvalidCall, std::string(call) + " outside a page or page object");
}

// Resource names go into the file after "/" as they are, so only regular characters will do.
void clsPDFCreator::RequireName(const std::string& name, const char* what) {
    // Empty names fail, as do bytes outside 33 to 126, the PDF delimiters and #. For example, "F
    // 1" fails because of its space.
    bool ok = !name.empty();
    for (unsigned char ch : name)
        if (ch < 33 || ch > 126 || std::string_view("()<>[]{}/%#").find(static_cast<char>(ch)) != std::string_view::npos)
            ok = false;
    if (!ok) throw PdfError(kErrInvalidCall, std::string("not a valid ") + what + " name: \"" + name + "\"");
}

void clsPDFCreator::RequireNewFont(const std::string& name) const {
    RequireName(name, "font resource");
    if (fontNames_.count(name)) throw PdfError(kErrInvalidCall, "a font \"" + name + "\" is already loaded");
}

void clsPDFCreator::RequireNewXObject(const std::string& name) const {
    RequireName(name, "image or page object");
    if (xobjectNames_.count(name)) throw PdfError(kErrInvalidCall, "an image or page object \"" + name + "\" already exists");
}

// Checked before anything is written, so a call needing more numbers than are left fails without
// starting any object. For example, with highest_ at 32765 a page, which needs 3 objects, is
// refused.
void clsPDFCreator::ReserveObjects(int count) const {
    if (highest_ + count > kMaxNumber)
        throw PdfError(kErrOverflow, "more than " + Dec(kMaxNumber) + " objects in one document");
}

// ---- file ----

void clsPDFCreator::Write(std::string_view text) {
    if (!file_.IsOpen()) throw PdfError(kErrInvalidCall, "no document file is open");
    // Any failed write discards the whole document, so every later call needs a new InitPDFFile.
    // Only a full disk is reported as such; all other failures become kErrDeviceIO.
    if (int error = file_.Write(text)) {
        Discard();
        throw PdfError(FileErrorNumber(error) == kErrDiskFull ? kErrDiskFull : kErrDeviceIO,
                       "the document could not be written");
    }
    // offset_ counts every byte written. BeginObj stores it in xref_ and EndStream uses it to
    // measure stream lengths.
    offset_ += text.size();
}

void clsPDFCreator::WriteLine(std::string_view text) {
    Write(text);
    Write("\r\n");
}

// Also called from the destructor and from the write-failure path. A closed document keeps
// kClosed; any other state drops back to kNew.
void clsPDFCreator::Discard() noexcept {
    file_.Abandon();
    if (state_ != State::kClosed) state_ = State::kNew;
}

// Clears everything that belongs to one document. Paper size, margin, orientation, scale and title
// are settings and carry over to the next document.
void clsPDFCreator::ResetDocument() {
    offset_ = 0;
    highest_ = 0;
    xref_.clear();
    pageCount_ = 0;
    pageList_.clear();
    fontList_.clear();
    imageList_.clear();
    formList_.clear();
    streamStart_ = 0;
    charSpacing_ = wordSpacing_ = 0;
    horizontalScaling_ = 100;
    pageObjects_.clear();
    recordingObject_.clear();
    measuredFonts_.clear();
    fontNames_.clear();
    imageNames_.clear();
    xobjectNames_.clear();
}

// An n of 0 takes the next free number, while an explicit n fills a reserved slot such as 3 or 4.
// xref_ grows with zeros for the skipped numbers, and entry n-1 holds the offset of object n's
// header line. For example, with highest_ at 4, BeginObj(0) returns 5 and resizes xref_ to 5.
int clsPDFCreator::BeginObj(int n) {
    if (n == 0) n = highest_ + 1;
    if (n > kMaxNumber) throw PdfError(kErrOverflow, "object number " + Dec(n) + " is out of range");
    if (n > highest_) {
        highest_ = n;
        xref_.resize(n, 0);
    }
    xref_[n - 1] = offset_;
    WriteLine(Dec(n) + " 0 obj");
    return n;
}

// ---- document ----

void clsPDFCreator::InitPDFFile(std::string& strFileName) {
    // Whatever an earlier document left behind goes: this one starts from nothing.
    Discard();
    ResetDocument();
    state_ = State::kNew;

    // A single clock reading feeds both the generated name and /CreationDate, so the two agree.
    const std::tm now = now_();
    if (strFileName.empty()) {
        // The day, hour, minute, second and one random digit are packed into decimal places. For
        // example, day 5 at 14:03:09 with digit 7 gives 50000000 + 1400000 + 3000 + 90 + 7 =
        // 51403097. This number is then written in hexadecimal.
        const int64_t number = static_cast<int64_t>(now.tm_mday) * 10000000 + now.tm_hour * 100000 +
                               now.tm_min * 1000 + now.tm_sec * 10 + randomDigit_() % 10;
        char hex[24];
        std::string name(hex, std::to_chars(hex, hex + sizeof hex, number, 16).ptr);
        // The generated path is written back into strFileName, so the caller learns where the
        // document goes.
        strFileName = (fs::path(programFolder_) / ("~" + Upper(name) + ".pdf")).string();
    }

    fs::path target(strFileName);
    std::error_code ec;
    // A link is written through, as opening the path would: the file it names gets the
    // document and the link stays.
    if (fs::is_symlink(fs::symlink_status(target, ec))) {
        const fs::path real = fs::canonical(target, ec);
        // If the link cannot be resolved, the link path itself is kept.
        if (!ec) target = real;
    }
    // A bare file name refers to the current folder.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, ec)) throw PdfError(kErrPathNotFound, "no folder " + folder.string());
    if (fs::is_directory(target, ec)) throw PdfError(kErrPathAccess, strFileName + " is a folder");
    // The rename at the close would replace even a write-protected file: refuse it here,
    // where opening it for writing would have failed.
    const fs::file_status existing = fs::status(target, ec);
    if (fs::exists(existing)) {
        const fs::perms writable = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
        // Both the permission bits and access(W_OK) for the current user must allow writing.
        if ((existing.permissions() & writable) == fs::perms::none || ::access(target.c_str(), W_OK) != 0)
            throw PdfError(kErrPermission, strFileName + " is write-protected");
    }

    // The document grows in a file of its own beside the target; ClosePDFFile puts it in place.
    // The document may hold personal data: the owner alone reads it.
    if (int error = file_.Open(target.string()))
        throw PdfError(FileErrorNumber(error), "cannot create " + strFileName);
    // Kept for the error message when the file cannot be put in place at the close.
    path_ = target.string();
    state_ = State::kOpen;

    // tm_year counts from 1900 and tm_mon from 0, hence the additions; the result is fourteen
    // digits, from the year down to the second.
    auto two = [](int v) { return Padded(static_cast<uint64_t>(v), 2); };
    const std::string date = Padded(static_cast<uint64_t>(now.tm_year + 1900), 4) + two(now.tm_mon + 1) +
                             two(now.tm_mday) + two(now.tm_hour) + two(now.tm_min) + two(now.tm_sec);

    WriteLine("%PDF-1.3");
    highest_ = 0;
    // The info dictionary must become object 1, because the trailer names it as /Info 1 0 R.
    BeginObj(0);
    WriteLine(Join({"<<", "/Title (" + EscapeText(title_) + ")", "/Author (" + EscapeText("Movanta") + ")",
                    "/Creator  (" + EscapeText("Movanta Client") + ")",
                    "/Producer (" + EscapeText("Movanta PDF writer") + ")",
                    // The time zone is written as +01'00' whatever the computer's zone.
                    "/CreationDate (D:" + date + "+01'00')", ">>"}));
    EndObj();
    // The catalog becomes object 2, the trailer's /Root, and already points to page tree 3, which
    // is written later.
    BeginObj(0);
    WriteLine(Join({"<<", "/Type /Catalog", "/Pages 3 0 R", "/PageLayout /OneColumn", "/PageMode /UseNone",
                    "/Lang (it) ", "/ViewerPreferences << /HideToolbar false /DisplayDocTitle true /HideWindowUI false >>",
                    ">>"}));
    EndObj();
    // Objects 3 (page tree) and 4 (resources) are written at the close.
    highest_ = 4;
    // From here on BeginObj(0) hands out 5 and up, and xref_ slots 3 and 4 wait for the close.
    xref_.resize(4, 0);
}

void clsPDFCreator::ClosePDFFile() {
    RequireOpen("ClosePDFFile");
    WriteScope scope(*this);

    // Every font and page object loaded in the document goes into one resource dictionary, which
    // all pages share through /Resources 4 0 R on the page tree.
    std::string resources = "<<\r";
    if (!fontList_.empty()) resources += "/Font <<\r" + fontList_ + ">>\r";
    resources += "/ProcSet [/PDF /Text";
    if (!imageList_.empty()) resources += " /ImageB /ImageC /ImageI";
    resources += " ]\r";
    if (!imageList_.empty() || !formList_.empty()) resources += "/XObject <<\r" + imageList_ + "\r" + formList_ + ">>\r";
    resources += ">>";
    BeginObj(4);
    WriteLine(resources);
    EndObj();

    BeginObj(3);
    // One MediaBox and one CropBox apply to all pages, taken from the paper size and margin at
    // close time; the CropBox trims margin_ from every side. Orientation 1 adds /Rotate 90.
    WriteLine(Join({"<<", "/Type /Pages", "/Count " + Dec(pageCount_),
                    "/MediaBox [0 0 " + FormatNum(paperWidth_) + " " + FormatNum(paperHeight_) + "]",
                    "/CropBox [" + FormatNum(margin_) + " " + FormatNum(margin_) + " " +
                        FormatNum(paperWidth_ - margin_) + " " + FormatNum(paperHeight_ - margin_) + "]",
                    orientation_ == 1 ? "/Rotate 90" : "", "/Kids [" + pageList_ + " ]", "/Resources 4 0 R", ">>"}));
    EndObj();

    const uint64_t xrefStart = offset_;
    WriteLine("xref");
    // The table covers object 0, the head of the free list, plus every number up to highest_.
    WriteLine("0 " + Dec(highest_ + 1));
    WriteLine("0000000000 65535 f");
    for (uint64_t entry : xref_) {
        // Each offset must fit the table's ten digits.
        if (entry > 9999999999ULL) throw PdfError(kErrOverflow, "the document is too large");
        WriteLine(Padded(entry, 10) + " 00000 n");
    }
    WriteLine(Join({"trailer", "<<", "/Size " + Dec(highest_ + 1), "/Info 1 0 R", "/Root 2 0 R", ">>"}));
    WriteLine("startxref\r" + Dec(static_cast<int64_t>(xrefStart)));
    WriteLine("%%EOF\r");

    // A failed commit drops the document to kNew. A failure in any step other than renaming counts
    // as a write failure. A failed rename means the target could not be replaced, and only EACCES
    // is reported as a permission error.
    if (int error = file_.Commit()) {
        state_ = State::kNew;
        if (std::string_view(file_.FailedStep()) != "renaming")
            throw PdfError(FileErrorNumber(error) == kErrDiskFull ? kErrDiskFull : kErrDeviceIO,
                           "the document could not be written");
        throw PdfError(error == EACCES ? kErrPermission : kErrPathAccess, "cannot replace " + path_);
    }
    state_ = State::kClosed;
}

// Uses three numbers: the page p, its content stream p+1, and the stream length p+2, which
// EndStream writes after the stream. pageCount_ already holds the new number when DrawPageObjects
// picks the recorded objects for this page. Spacing goes back to its defaults, and the 1-based
// page number is returned.
int16_t clsPDFCreator::BeginPage() {
    RequireOpen("BeginPage");
    if (pageCount_ >= kMaxNumber) throw PdfError(kErrOverflow, "more than " + Dec(kMaxNumber) + " pages");
    ReserveObjects(3);
    WriteScope scope(*this);
    ++pageCount_;
    const int p = BeginObj(0);
    WriteLine(Join({"<<", "/Type /Page", "/Parent 3 0 R", "/Contents " + Dec(p + 1) + " 0 R", ">>"}));
    EndObj();
    pageList_ += Dec(p) + " 0 R ";
    BeginObj(0);
    WriteLine("<< /Length " + Dec(p + 2) + " 0 R >>\rstream");
    // Marks the first byte after the "stream" line, where the stream's measured length begins.
    streamStart_ = offset_;
    state_ = State::kPage;
    DrawPageObjects();
    charSpacing_ = wordSpacing_ = 0;
    horizontalScaling_ = 100;
    return pageCount_;
}

// The length counts from after the stream line up to before endstream. The length object takes the
// next free number, which is the +1 or +2 already promised in /Length, because every call that
// adds objects requires kOpen and so none can start while a stream is open.
void clsPDFCreator::EndStream() {
    const uint64_t length = offset_ - streamStart_;
    WriteLine("endstream");
    EndObj();
    BeginObj(0);
    WriteLine(Dec(static_cast<int64_t>(length)));
    EndObj();
}

void clsPDFCreator::EndPage() {
    if (state_ != State::kPage) throw PdfError(kErrInvalidCall, "EndPage without an open page");
    WriteScope scope(*this);
    EndStream();
    state_ = State::kOpen;
}

// ---- reusable page objects ----

void clsPDFCreator::StartObject(const std::string& Name, int32_t Options) {
    RequireOpen("StartObject");
    RequireNewXObject(Name);
    ReserveObjects(2);
    WriteScope scope(*this);
    const int f = BeginObj(0);
    WriteLine(Join({"<<", "/Type /XObject", "/Subtype /Form", "/FormType 1", "/Name /" + Name,
                    "/BBox [" + FormatNum(margin_) + " " + FormatNum(margin_) + " " +
                        FormatNum(paperWidth_ - margin_) + " " + FormatNum(paperHeight_ - margin_) + "]",
                    "/Matrix [1 0 0 1 0 0]", "/Length " + Dec(f + 1) + " 0 R >>", "stream"}));
    streamStart_ = offset_;
    formList_ += "/" + Name + " " + Dec(f) + " 0 R \r";
    pageObjects_.push_back({Name, Options});
    xobjectNames_.insert(Name);
    // Lets DrawObject refuse to draw an object inside its own recording.
    recordingObject_ = Name;
    state_ = State::kForm;
}

void clsPDFCreator::EndObject() {
    if (state_ != State::kForm) throw PdfError(kErrInvalidCall, "EndObject without a page object being recorded");
    WriteScope scope(*this);
    EndStream();
    recordingObject_.clear();
    state_ = State::kOpen;
}

void clsPDFCreator::DrawObject(const std::string& Name) {
    RequireStream("DrawObject");
    // Images share xobjectNames_, so the imageNames_ test limits this call to recorded page
    // objects.
    if (!xobjectNames_.count(Name) || imageNames_.count(Name) || Name == recordingObject_)
        throw PdfError(kErrInvalidCall, "no recorded page object \"" + Name + "\" to draw");
    WriteLine("/" + Name + " Do");
}

// The low three bits set to 7 mean every page. Bit 2 adds even pages, bit 4 adds odd pages, and
// bit 8 together with 4 skips page 1. For example, Options 12 draws on pages 3, 5, 7 and so on,
// while 6 draws on every page.
void clsPDFCreator::DrawPageObjects() {
    const int n = pageCount_;
    for (const auto& object : pageObjects_) {
        const int32_t o = object.Options;
        const bool paint = (o & 7) == 7 || (n % 2 == 0 && (o & 2)) || (n % 2 == 1 && (o & 4) && !((o & 8) && n == 1));
        if (paint) WriteLine("/" + object.Name + " Do");
    }
}

// ---- text ----

void clsPDFCreator::SetWordSpacing(float W) {
    RequireStream("SetWordSpacing");
    WriteLine(FormatNum(W) + " Tw");
    // Written as given, with no unit conversion. It is tracked so Length can add it per space, and
    // BeginPage resets it for each new stream.
    wordSpacing_ = W;
}

void clsPDFCreator::SetCharSpacing(float W) {
    RequireStream("SetCharSpacing");
    WriteLine(FormatNum(W) + " Tc");
    // Tracked so Length can add it per byte; BeginPage resets it to 0.
    charSpacing_ = W;
}

void clsPDFCreator::SetTextHorizontalScaling(float W) {
    RequireStream("SetTextHorizontalScaling");
    WriteLine(FormatNum(W) + " Tz");
    // A percentage: Length multiplies by it and divides by 100, and BeginPage resets it to 100.
    horizontalScaling_ = W;
}

void clsPDFCreator::SetTextRenderingMode(float W) {
    RequireStream("SetTextRenderingMode");
    // Only modes 0 to 2 are written; any other value is ignored without an error.
    if (W >= 0 && W <= 2) WriteLine(FormatNum(W) + " Tr");
}

// Align 1 ends the text at x and 2 centres it on x, using Length in the caller's unit. Length
// gives 0 for fonts not loaded through LoadFont, so such text is not shifted. Each call is its own
// BT/ET block, so font and position never carry over between calls.
void clsPDFCreator::DrawText(float x, float y, const std::string& strTemp, const std::string& FontName, float Fontsize,
                             int32_t Align, float Rotate) {
    RequireStream("DrawText");
    if (!fontNames_.count(FontName)) throw PdfError(kErrInvalidCall, "no font \"" + FontName + "\" is loaded");
    if (Align == 1) x -= Length(strTemp, FontName, Fontsize);
    else if (Align == 2) x -= Length(strTemp, FontName, Fontsize) / 2;

    std::string position;
    if (Rotate == 0) {
        position = P(x) + " " + P(y) + " Td";
    } else {
        const float c = 3.141592f / 180.0f;
        const float a = c * Rotate;
        const float cs = std::cos(a), sn = std::sin(a);
        // The matrix cos, sin, -sin, cos turns the text counter-clockwise by Rotate degrees; for
        // example, 90 gives about 0 1 -1 0.
        position = FormatNum(cs) + " " + FormatNum(sn) + " " + FormatNum(-sn) + " " + FormatNum(cs) + " " + P(x) +
                   " " + P(y) + " Tm";
    }
    const std::string font = "/" + FontName + " " + FormatNum(Fontsize) + " Tf";
    const std::string show = "(" + EscapeText(strTemp) + ") Tj";
    WriteScope scope(*this);
    WriteLine("BT");
    WriteLine(font);
    WriteLine(position);
    WriteLine(show);
    WriteLine("ET");
}

// ---- colours and line style ----

std::string clsPDFCreator::Colour(int32_t rgb, const char* colourOp, const char* grayOp) const {
    if (rgb < -255) throw PdfError(kErrOverflow, "colour value " + Dec(rgb) + " is out of range");
    if (rgb <= 0) return FormatNum(-rgb / 255.0) + " " + grayOp;
    const int r = rgb & 255, g = (rgb >> 8) & 255, b = (rgb >> 16) & 255;
    return FormatNum(r / 255.0) + " " + FormatNum(g / 255.0) + " " + FormatNum(b / 255.0) + " " + colourOp;
}

void clsPDFCreator::SetColorStroke(int32_t rgb) {
    RequireStream("SetColorStroke");
    WriteLine(Colour(rgb, "RG", "G"));
}

void clsPDFCreator::SetColorFill(int32_t rgb) {
    RequireStream("SetColorFill");
    WriteLine(Colour(rgb, "rg", "g"));
}

void clsPDFCreator::SetDash(float dash_on, float dash_off) {
    RequireStream("SetDash");
    // Both zero give a solid line.
    if (dash_on == 0 && dash_off == 0) WriteLine("[ ] 0 d");
    else WriteLine("[" + P(dash_on) + " " + P(dash_off) + "] 0 d");
}

void clsPDFCreator::SetLineWidth(float W) {
    RequireStream("SetLineWidth");
    WriteLine(P(W) + " w");
}

void clsPDFCreator::SetLineCap(int16_t W) {
    RequireStream("SetLineCap");
    // Only 0 to 2 are written; any other value is ignored.
    if (W >= 0 && W <= 2) WriteLine(FormatNum(W) + " J");
}

void clsPDFCreator::SetLineJoin(int16_t W) {
    RequireStream("SetLineJoin");
    if (W >= 0 && W <= 2) WriteLine(FormatNum(W) + " j");
}

void clsPDFCreator::SetMiterLimit(float W) {
    RequireStream("SetMiterLimit");
    // Values below 1 are dropped without an error.
    if (W >= 1) WriteLine(FormatNum(W) + " M");
}

// ---- paths ----

void clsPDFCreator::PaintPath(int32_t Options) {
    // The low three bits choose how the path ends: 1 strokes, 2 closes, 3 closes and strokes, 4 or
    // 6 fills, 5 fills and strokes, and 7 closes, fills and strokes. 0 leaves the path open so
    // more segments can follow.
    switch (Options & 7) {
        case 7: WriteLine("b"); break;
        case 5: WriteLine("B"); break;
        case 4: case 6: WriteLine("f"); break;
        case 3: WriteLine("h"); WriteLine("S"); break;
        case 2: WriteLine("h"); break;
        case 1: WriteLine("S"); break;
        default: break;
    }
}

void clsPDFCreator::MoveTo(float x, float y) {
    RequireStream("MoveTo");
    WriteLine(P(x) + " " + P(y) + " m");
}

void clsPDFCreator::LineTo(float x, float y, int32_t Options) {
    RequireStream("LineTo");
    WriteScope scope(*this);
    WriteLine(P(x) + " " + P(y) + " l");
    PaintPath(Options);
}

void clsPDFCreator::Curve(float X1, float Y1, float X2, float Y2, float X3, float Y3, int32_t Options) {
    RequireStream("Curve");
    WriteScope scope(*this);
    WriteLine(P(X1) + " " + P(Y1) + " " + P(X2) + " " + P(Y2) + " " + P(X3) + " " + P(Y3) + " c");
    PaintPath(Options);
}

void clsPDFCreator::Rectangle(float x, float y, float xdim, float ydim, int32_t Options, float Ray) {
    RequireStream("Rectangle");
    WriteScope scope(*this);
    // n drops any pending path, so the rectangle starts a fresh one.
    WriteLine("n");
    // Ray rounds the corners and is clamped to half the smaller side. Each corner is a curve with
    // control points 0.55 * r in from its ends, close to a quarter circle.
    if (Ray > 0) {
        if (xdim / 2 < Ray) Ray = xdim / 2;
        if (ydim / 2 < Ray) Ray = ydim / 2;
        const float r = Ray, d = r * 0.55f;
        const float x0 = x, y0 = y, x1 = x + xdim, y1 = y + ydim;
        MoveTo(x0 + r, y0);
        LineTo(x1 - r, y0);
        Curve(x1 - r + d, y0, x1, y0 + r - d, x1, y0 + r);
        LineTo(x1, y1 - r);
        Curve(x1, y1 - r + d, x1 - r + d, y1, x1 - r, y1);
        LineTo(x0 + r, y1);
        Curve(x0 + r - d, y1, x0, y1 - r + d, x0, y1 - r);
        LineTo(x0, y0 + r);
        Curve(x0, y0 + r - d, x0 + r - d, y0, x0 + r, y0);
    } else {
        WriteLine(P(x) + " " + P(y) + " " + P(xdim) + " " + P(ydim) + " re");
    }
    PaintPath(Options);
}

void clsPDFCreator::DrawCircle(float x, float y, float Ray, int32_t Options) {
    RequireStream("DrawCircle");
    WriteScope scope(*this);
    // Four quarter curves go counter-clockwise from the bottom point, using the same 0.55 control
    // factor as the rounded rectangle.
    const float r = Ray, k = r * 0.55f;
    MoveTo(x, y - r);
    Curve(x + k, y - r, x + r, y - k, x + r, y);
    Curve(x + r, y + k, x + k, y + r, x, y + r);
    Curve(x - k, y + r, x - r, y + k, x - r, y);
    Curve(x - r, y - k, x - k, y - r, x, y - r);
    PaintPath(Options);
}

void clsPDFCreator::Arc(float x, float y, float Ray, float StartAngle, float EndAngle, float Ratio, bool Pie,
                        float Rotate, float Quality, int32_t Options) {
    RequireStream("Arc");
    // Quality is the angle step in degrees. A negative step walks down to EndAngle, a positive one
    // up to it.
    const bool backward = Quality < 0;
    auto inRange = [&](float t) { return backward ? t >= EndAngle : t <= EndAngle; };
    // A step that cannot carry the angle to its end would never finish: refuse it up front.
    if (std::isnan(Quality) || Quality == 0) throw PdfError(kErrInvalidCall, "Arc needs a step other than 0");
    // This dry run only proves, in float arithmetic, that the angle reaches its end. For example,
    // StartAngle 1e8 with step 1 stalls and throws before anything is written.
    for (float t = StartAngle; inRange(t);) {
        const float next = t + Quality;
        if (next == t) throw PdfError(kErrInvalidCall, "the Arc step is too small to move the angle on");
        t = next;
    }

    WriteScope scope(*this);
    WriteLine("n");
    MoveTo(x, y);
    // Bit 4 in Options, which also means fill, forces a pie.
    if (Options & 4) Pie = true;
    const float c = 3.141592f / 180.0f;
    const float sr = std::sin(-c * Rotate), cr = std::cos(-c * Rotate);
    // Ratio squashes y for an ellipse, and each point is turned counter-clockwise by Rotate
    // degrees. A plain arc jumps to its first point, while a pie starts from the centre moved to
    // earlier, so its first segment draws a radius.
    for (float t = StartAngle; inRange(t); t += Quality) {
        const float px = Ray * std::cos(c * t);
        const float py = Ratio * Ray * std::sin(c * t);
        const float X = cr * px + sr * py;
        const float Y = -px * sr + cr * py;
        if (!Pie && t == StartAngle) MoveTo(x + X, y + Y);
        LineTo(x + X, y + Y);
    }
    if (Pie) LineTo(x, y);
    PaintPath(Options);
}

// ---- fonts ----

void clsPDFCreator::LoadFontStandard(const std::string& Name, const std::string& BaseFont, int32_t Options) {
    RequireOpen("LoadFontStandard");
    RequireNewFont(Name);
    const std::string family = WithoutBlanks(BaseFont);
    RequireName(family, "font");
    ReserveObjects(1);
    const char* suffix = Options == 1 ? ",Bold" : Options == 2 ? ",Italic" : Options == 3 ? ",BoldItalic" : "";
    WriteScope scope(*this);
    const int n = BeginObj(0);
    WriteLine("<< /Type /Font /Subtype /Type1 /Name /" + Name + " /BaseFont /" + family + suffix +
              " /Encoding /WinAnsiEncoding >>");
    EndObj();
    fontList_ += "/" + Name + " " + Dec(n) + " 0 R \r";
    fontNames_.insert(Name);
}

// Any family other than the three named ones gets Arial metrics, and the name match ignores blanks
// and case. An Options outside 0 to 3 throws from the metrics function before anything is written.
// The descriptor follows as n+1, the number /FontDescriptor already names.
void clsPDFCreator::LoadFont(const std::string& Name, const std::string& BaseFont, int32_t Options) {
    RequireOpen("LoadFont");
    RequireNewFont(Name);
    const std::string key = Upper(WithoutBlanks(BaseFont));
    const FontMetrics metrics = key == "TIMESNEWROMAN" ? TimesNewRomanMetrics(Options)
                                : key == "COURIERNEW"  ? CourierNewMetrics(Options)
                                : key == "SYMBOL"      ? SymbolMetrics(Options)
                                                       : ArialMetrics(Options);
    ReserveObjects(2);
    WriteScope scope(*this);
    const int n = BeginObj(0);
    WriteLine(Join({"<< /Type /Font ", "/Subtype /TrueType", "/Name /" + Name, "/BaseFont /" + metrics.BaseFont,
                    "/FirstChar " + Dec(metrics.FirstChar), "/LastChar " + Dec(metrics.LastChar),
                    "/FontDescriptor " + Dec(n + 1) + " 0 R", "/Encoding /WinAnsiEncoding", "/Widths ["}));
    std::string line;
    // Widths are written sixteen per line; for example, codes 32 to 255 give 224 widths in 14
    // lines.
    for (int code = metrics.FirstChar, position = 1; code <= metrics.LastChar; ++code, ++position) {
        line += Dec(metrics.Widths[code]) + " ";
        if (position % 16 == 0 || code == metrics.LastChar) {
            WriteLine(line);
            line.clear();
        }
    }
    WriteLine("] >>");
    EndObj();
    fontList_ += "/" + Name + " " + Dec(n) + " 0 R \r";
    fontNames_.insert(Name);
    // Stored under the upper-cased name, so Length matches font names case-insensitively, while
    // DrawText's fontNames_ check matches them exactly.
    measuredFonts_.emplace_back(Upper(Name), metrics);
    BeginObj(0);
    WriteLine(Join({"<<", "/Type /FontDescriptor", "/FontName /" + metrics.BaseFont, metrics.Descriptor, ">>"}));
    EndObj();
}

// Sums the widths of the bytes in thousandths of an em. Code 0 and codes outside FirstChar to
// LastChar take the default width. Word spacing is added per space and character spacing per byte,
// then horizontal scaling applies. For example, two bytes of width 500 at size 10 with no spacing
// give 1000 * 10 / 1000 = 10 points, converted to the caller's unit. A font not loaded through
// LoadFont measures 0.
float clsPDFCreator::Length(const std::string& Phrase, const std::string& FontName, float Fontsize) const {
    const std::string key = Upper(FontName);
    const FontMetrics* metrics = nullptr;
    for (const auto& [name, m] : measuredFonts_)
        if (name == key) {
            metrics = &m;
            break;
        }
    if (!metrics) return 0;
    int64_t sum = 0, blanks = 0;
    for (unsigned char code : Phrase) {
        sum += code >= metrics->FirstChar && code <= metrics->LastChar && code != 0 ? metrics->Widths[code]
                                                                                    : metrics->DefaultWidth();
        if (code == ' ') ++blanks;
    }
    const float n = static_cast<float>(Phrase.size());
    const float points = (static_cast<float>(sum) * Fontsize / 1000 + static_cast<float>(blanks) * wordSpacing_ +
                          n * charSpacing_) * horizontalScaling_ / 100;
    return FromPoints(points);
}

}  // namespace pdf
