// Document structure: the exact file, the page tree, file names, call order and failures.
#include "tests/pdf/PdfTestUtil.h"
#include "tests/support/FileSizeLimit.h"

#include <filesystem>
#include <locale>

using namespace pdf;
using namespace pdftest;
namespace fs = std::filesystem;

namespace {

// Names of all entries in the folder in directory iteration order. The tests compare them with
// one-element lists, so order does not matter.
std::vector<std::string> Leftovers(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    return names;
}

}  // namespace

// The obj lambda records each object's offset as it appends it, so the xref table below follows
// from the text alone. Objects appear in the order 1, 2, 5, 6, 7, 4, 3: the page and its content
// come before resources and the page tree.
TEST(PdfDocument, OnePageDocumentByteForByte) {
    Doc d;
    d.w.InitPDFFile(d.path);
    EXPECT_EQ(d.w.BeginPage(), 1);
    d.w.MoveTo(1, 2);
    d.w.EndPage();
    const PdfFile f = d.Close();

    std::string expected;
    std::map<int, size_t> at;
    auto obj = [&](int n, const std::string& body) {
        at[n] = expected.size();
        expected += std::to_string(n) + " 0 obj\r\n" + body + "endobj\r\n";
    };
    expected += "%PDF-1.3\r\n";
    obj(1, "<<\r/Title (\\(senza titolo\\))\r/Author (Movanta)\r/Creator  (Movanta Client)\r"
           "/Producer (Movanta PDF writer)\r/CreationDate (D:20241214100309+01'00')\r>>\r\n");
    obj(2, "<<\r/Type /Catalog\r/Pages 3 0 R\r/PageLayout /OneColumn\r/PageMode /UseNone\r/Lang (it) \r"
           "/ViewerPreferences << /HideToolbar false /DisplayDocTitle true /HideWindowUI false >>\r>>\r\n");
    obj(5, "<<\r/Type /Page\r/Parent 3 0 R\r/Contents 6 0 R\r>>\r\n");
    // The content "1 2 m\r\n" is 7 bytes, and that is the number object 7 holds.
    obj(6, "<< /Length 7 0 R >>\rstream\r\n1 2 m\r\nendstream\r\n");
    obj(7, "7\r\n");
    obj(4, "<<\r/ProcSet [/PDF /Text ]\r>>\r\n");
    obj(3, "<<\r/Type /Pages\r/Count 1\r/MediaBox [0 0 595.2 842]\r/CropBox [0 0 595.2 842]\r\r"
           "/Kids [5 0 R  ]\r/Resources 4 0 R\r>>\r\n");
    const size_t xref = expected.size();
    // Eight entries: the free entry 0 and objects 1 to 7.
    expected += "xref\r\n0 8\r\n0000000000 65535 f\r\n";
    for (int n = 1; n <= 7; ++n) {
        std::string offset = std::to_string(at[n]);
        // Offsets are zero-padded to 10 digits, so 123 becomes 0000000123.
        expected += std::string(10 - offset.size(), '0') + offset + " 00000 n\r\n";
    }
    expected += "trailer\r<<\r/Size 8\r/Info 1 0 R\r/Root 2 0 R\r>>\r\n";
    expected += "startxref\r" + std::to_string(xref) + "\r\n%%EOF\r\r\n";
    EXPECT_EQ(f.bytes, expected);
}

// Mode 3 with margin 1 gives 28.346 points, hence crop edges of 595.2 - 28.346 = 566.854 and 842 -
// 28.346 = 813.654. Mode 1 with margin 0.5 gives 36, so 1 unit is 72 points. Mode 2 with width 100
// gives 283.465.
TEST(PdfDocument, PageTreeFollowsPaperUnitsMarginAndOrientation) {
    const struct {
        int scaleMode, paperSize;
        float margin, paperWidth;  // paperWidth 0: not set
        int orientation;
        const char* media;
        const char* crop;
        const char* rotate;
    } cases[] = {
        {0, 0, 0, 0, 0, "[0 0 595.2 842]", "[0 0 595.2 842]", ""},
        {0, 0, 0, 0, 1, "[0 0 595.2 842]", "[0 0 595.2 842]", "/Rotate 90"},
        {3, 0, 1, 0, 0, "[0 0 595.2 842]", "[28.346 28.346 566.854 813.654]", ""},
        {0, 1, 0, 0, 2, "[0 0 842 1190.5]", "[0 0 842 1190.5]", ""},
        {0, 2, 0, 0, 0, "[0 0 612 792]", "[0 0 612 792]", ""},
        {0, 3, 0, 0, 0, "[0 0 612 864]", "[0 0 612 864]", ""},
        {0, 7, 0, 0, 0, "[0 0 595.2 842]", "[0 0 595.2 842]", ""},  // unknown code keeps the size
        {2, 0, 0, 100, 0, "[0 0 283.465 842]", "[0 0 283.465 842]", ""},
        {1, 0, 0.5, 0, 0, "[0 0 595.2 842]", "[36 36 559.2 806]", ""},
        {5, 0, 2, 100, 0, "[0 0 0 842]", "[0 0 0 842]", ""},  // no unit: every length is 0
    };
    for (const auto& c : cases) {
        // Labels each failure with the row's boxes, since all rows run in one test.
        SCOPED_TRACE(std::string(c.media) + " " + c.crop);
        Doc d;
        d.w.ScaleMode(c.scaleMode);
        d.w.PaperSize(c.paperSize);
        d.w.Margin(c.margin);
        if (c.paperWidth != 0) d.w.PaperWidth(c.paperWidth);
        d.w.Orientation(c.orientation);
        d.w.InitPDFFile(d.path);
        d.w.BeginPage();
        d.w.EndPage();
        const PdfFile f = d.Close();
        EXPECT_EQ(f.Object(3), std::string("<<\r/Type /Pages\r/Count 1\r/MediaBox ") + c.media + "\r/CropBox " +
                                   c.crop + "\r" + c.rotate + "\r/Kids [5 0 R  ]\r/Resources 4 0 R\r>>\r\n");
    }
}

// A pageless document still holds objects 1 to 4 and an empty Kids array; Close(false) runs qpdf
// alone.
TEST(PdfDocument, DocumentWithoutPagesIsComplete) {
    Doc d;
    d.w.InitPDFFile(d.path);
    const PdfFile f = d.Close(false);
    EXPECT_EQ(f.Object(3), "<<\r/Type /Pages\r/Count 0\r/MediaBox [0 0 595.2 842]\r/CropBox [0 0 595.2 842]\r\r"
                           "/Kids [ ]\r/Resources 4 0 R\r>>\r\n");
    EXPECT_EQ(f.offsets.size(), 4u);
}

// Backslashes and both parentheses are each escaped with a backslash, balanced or not. In the C++
// literal every written backslash appears doubled.
TEST(PdfDocument, TitleIsEscaped) {
    const struct {
        const char* title;
        const char* written;
    } cases[] = {{"Sleep Log for Doe, John", "/Title (Sleep Log for Doe, John)"},
                 {"a\\b (c) )(", "/Title (a\\\\b \\(c\\) \\)\\()"},
                 {"", "/Title ()"}};
    for (const auto& c : cases) {
        Doc d;
        d.w.Title(c.title);
        d.w.InitPDFFile(d.path);
        d.w.BeginPage();
        d.w.EndPage();
        const PdfFile f = d.Close();
        // CRs on both sides keep a prefix of a longer title from matching.
        EXPECT_NE(f.Object(1).find(std::string("\r") + c.written + "\r"), std::string::npos) << f.Object(1);
    }
}

// An empty name makes InitPDFFile build one in the program folder from the pinned clock and digit
// and write it back into name.
TEST(PdfDocument, GeneratedFileNameInTheProgramFolder) {
    movanta::test::TempDir folder;
    clsPDFCreator w;
    UseFixedClock(w);
    w.ProgramFolder(folder.str());
    std::string name;
    w.InitPDFFile(name);
    w.BeginPage();
    w.EndPage();
    // 14th, 10:03:09 and the digit 7 make 141003097, hexadecimal 8678959.
    EXPECT_EQ(name, folder.str() + "/~8678959.pdf");
    w.ClosePDFFile();
    CheckedText(name);
    // Only the final file remains, with nothing left beside it.
    EXPECT_EQ(Leftovers(folder.str()), std::vector<std::string>{"~8678959.pdf"});
    // The result can be read and written by its owner only.
    EXPECT_EQ(fs::status(name).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// A global locale with comma decimals and dot grouping must not change the numbers the writer
// prints.
TEST(PdfDocument, NumbersIgnoreTheLocale) {
    struct Comma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        std::string do_grouping() const override { return "\3"; }
        char do_thousands_sep() const override { return '.'; }
    };
    // global() returns the previous locale; it is put back before the checks run.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Comma));
    Doc d;
    d.w.ScaleMode(3);
    d.w.Margin(1);
    d.w.InitPDFFile(d.path);
    d.w.BeginPage();
    d.w.LineTo(12.5f, 0.25f);
    d.w.EndPage();
    const PdfFile f = d.Close();
    std::locale::global(previous);
    EXPECT_NE(f.Object(3).find("/CropBox [28.346 28.346 566.854 813.654]"), std::string::npos);
    // 12.5 cm is 354.331 points and 0.25 cm is 7.087; the 1 cm margin does not shift drawing
    // coordinates.
    EXPECT_EQ(f.PageContent(1), "354.331 7.087 l\r\n");
}

// The outsidePage calls run after InitPDFFile with no page open, and the insidePage calls with a
// page open. Each must raise error 5 and add nothing, which the five-line content of page one
// confirms.
TEST(PdfDocument, CallsOutOfOrderAreRefusedAndLeaveTheDocumentSound) {
    const std::vector<std::pair<const char*, std::function<void(clsPDFCreator&)>>> outsidePage = {
        {"EndPage", [](clsPDFCreator& w) { w.EndPage(); }},
        {"EndObject", [](clsPDFCreator& w) { w.EndObject(); }},
        {"MoveTo", [](clsPDFCreator& w) { w.MoveTo(1, 1); }},
        {"SetColorFill", [](clsPDFCreator& w) { w.SetColorFill(0); }},
        {"DrawText", [](clsPDFCreator& w) { w.DrawText(1, 1, "x", "F1", 10); }},
    };
    const std::vector<std::pair<const char*, std::function<void(clsPDFCreator&)>>> insidePage = {
        {"BeginPage", [](clsPDFCreator& w) { w.BeginPage(); }},
        {"LoadFont", [](clsPDFCreator& w) { w.LoadFont("F2", "Arial", 0); }},
        {"LoadFontStandard", [](clsPDFCreator& w) { w.LoadFontStandard("F2", "Arial", 0); }},
        {"LoadImgFromArray", [](clsPDFCreator& w) { w.LoadImgFromArray("I1", {1, 2, 3}, {}, 1, 1, 24); }},
        {"StartObject", [](clsPDFCreator& w) { w.StartObject("O1", 0); }},
        {"ClosePDFFile", [](clsPDFCreator& w) { w.ClosePDFFile(); }},
        {"DrawText with a font never loaded", [](clsPDFCreator& w) { w.DrawText(1, 1, "x", "F9", 10); }},
        {"DrawText with another case", [](clsPDFCreator& w) { w.DrawText(1, 1, "x", "f1", 10); }},
        {"DrawImg never loaded", [](clsPDFCreator& w) { w.DrawImg("I9", 1, 1, 1, 1); }},
        {"DrawObject never recorded", [](clsPDFCreator& w) { w.DrawObject("O9"); }},
    };
    Doc d;
    EXPECT_EQ(ErrorOf([&] { d.w.BeginPage(); }), 5) << "before InitPDFFile";
    EXPECT_EQ(ErrorOf([&] { d.w.ClosePDFFile(); }), 5) << "before InitPDFFile";
    d.w.InitPDFFile(d.path);
    d.w.LoadFont("F1", "Arial", 0);
    for (const auto& [name, call] : outsidePage) EXPECT_EQ(ErrorOf([&] { call(d.w); }), 5) << name;
    d.w.BeginPage();
    for (const auto& [name, call] : insidePage) EXPECT_EQ(ErrorOf([&] { call(d.w); }), 5) << name;
    d.w.DrawText(1, 1, "page one", "F1", 10);
    d.w.EndPage();
    const PdfFile f = d.Close();
    EXPECT_EQ(Lines(f.PageContent(1)).size(), 5u);
    EXPECT_EQ(ErrorOf([&] { d.w.ClosePDFFile(); }), 5) << "second ClosePDFFile";
}

// Names must be non-empty, free of blanks, delimiters and bytes above 126, and unique across
// fonts, images and objects. Font names must also hold no tabs and not be only blanks.
TEST(PdfDocument, BadResourceNamesAndDuplicatesAreRefused) {
    Doc d;
    d.w.InitPDFFile(d.path);
    d.w.LoadFont("F1", "Arial", 0);
    d.w.LoadImgFromArray("I1", {1, 2, 3}, {}, 1, 1, 24);
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"blank in a name", [&] { d.w.LoadFont("F 2", "Arial", 0); }},
        {"empty name", [&] { d.w.LoadFontStandard("", "Arial", 0); }},
        {"delimiter", [&] { d.w.LoadFontStandard("F(2", "Arial", 0); }},
        {"byte above 126", [&] { d.w.LoadFontStandard("F\xe9", "Arial", 0); }},
        {"font name with a tab", [&] { d.w.LoadFontStandard("F2", "Courier\tNew", 0); }},
        {"font name of blanks", [&] { d.w.LoadFontStandard("F2", "   ", 0); }},
        {"font name twice", [&] { d.w.LoadFont("F1", "Symbol", 0); }},
        {"standard font under a used name", [&] { d.w.LoadFontStandard("F1", "Symbol", 0); }},
        {"image name twice", [&] { d.w.LoadImgFromArray("I1", {1, 2, 3}, {}, 1, 1, 24); }},
        {"page object under an image's name", [&] { d.w.StartObject("I1", 0); }},
    };
    for (const auto& [name, call] : calls) EXPECT_EQ(ErrorOf(call), 5) << name;
    d.w.LoadFontStandard("F2", "Courier New", 3);
    d.w.BeginPage();
    d.w.EndPage();
    const PdfFile f = d.Close();
    // The refused calls leave exactly F1 and F2 in the font dictionary.
    EXPECT_NE(f.Object(4).find("/Font <<\r/F1 5 0 R \r/F2 9 0 R \r>>\r"), std::string::npos) << f.Object(4);
}

// A second InitPDFFile in mid-page drops the first document's fonts, objects and page, and removes
// its unfinished file.
TEST(PdfDocument, ASecondInitStartsClean) {
    movanta::test::TempDir folder;
    clsPDFCreator w;
    UseFixedClock(w);
    std::string first = folder.fileStr("first.pdf"), second = folder.fileStr("second.pdf");
    w.InitPDFFile(first);
    w.LoadFont("F1", "Arial", 0);
    w.StartObject("O1", 7);
    w.EndObject();
    w.BeginPage();
    w.DrawText(1, 1, "unfinished", "F1", 10);
    w.InitPDFFile(second);
    EXPECT_EQ(w.Pages(), 0);
    EXPECT_EQ(w.Length("abc", "F1", 10), 0) << "fonts of the first document are gone";
    EXPECT_EQ(w.BeginPage(), 1);
    w.EndPage();
    w.ClosePDFFile();
    CheckedText(second);
    const PdfFile f = PdfFile::Read(second);
    EXPECT_EQ(f.Object(4), "<<\r/ProcSet [/PDF /Text ]\r>>\r\n");
    EXPECT_EQ(f.PageContent(1), "");
    // Seven objects, as in the one-page document, so nothing carried over from the first document.
    EXPECT_EQ(f.offsets.size(), 7u);
    EXPECT_EQ(Leftovers(folder.str()), std::vector<std::string>{"second.pdf"}) << "the unfinished one is gone";

    // After a close, a new document may follow on the same writer.
    w.InitPDFFile(first);
    w.ClosePDFFile();
    CheckedText(first, false);
}

// A missing folder and a folder given as target give two different error numbers, and neither
// leaves a document open.
TEST(PdfDocument, FileSystemFailuresAreClearAndLeaveNothingHalfWritten) {
    movanta::test::TempDir folder;
    {
        clsPDFCreator w;
        std::string missing = folder.fileStr("no/such/folder/doc.pdf");
        EXPECT_EQ(ErrorOf([&] { w.InitPDFFile(missing); }), 76);
        std::string isFolder = folder.str();
        EXPECT_EQ(ErrorOf([&] { w.InitPDFFile(isFolder); }), 75);
        EXPECT_EQ(ErrorOf([&] { w.BeginPage(); }), 5);
    }
    // An unfinished document never reaches the target, and an older file there stays.
    const std::string target = folder.write("log.pdf", "old");
    {
        clsPDFCreator w;
        std::string path = target;
        // The writer is destroyed with a page still open; the target keeps "old" and no temporary
        // file remains.
        w.InitPDFFile(path);
        w.BeginPage();
    }
    EXPECT_EQ(movanta::test::TempDir::read(target), "old");
    EXPECT_EQ(Leftovers(folder.str()), std::vector<std::string>{"log.pdf"});

    // A full disk: the call that meets it fails, the document's file is closed and removed.
    long error = 0;
    clsPDFCreator w;
    std::string path = target;
    {
        // Limits the size of files this process writes to 4096 bytes within the scope, well below
        // the 30000 pixel bytes of the image.
        movanta::test::FileSizeLimit full(4096);
        ASSERT_TRUE(full.IsSet());
        try {
            w.InitPDFFile(path);
            w.LoadImgFromArray("I1", std::vector<uint8_t>(3 * 100 * 100, 7), {}, 100, 100, 24);
            w.ClosePDFFile();
        } catch (const PdfError& e) {
            error = e.Number();
        }
    }
    // The limit may be met by either call; either way the target and folder are untouched and the
    // writer counts as closed.
    EXPECT_EQ(error, 61);
    EXPECT_EQ(movanta::test::TempDir::read(target), "old");
    EXPECT_EQ(Leftovers(folder.str()), std::vector<std::string>{"log.pdf"});
    EXPECT_EQ(ErrorOf([&] { w.ClosePDFFile(); }), 5) << "the failed document is over";
}

TEST(PdfDocument, AnExistingTargetIsWrittenAsOpeningItWould) {
    movanta::test::TempDir folder;
    // A write-protected file is refused at once and stays as it was.
    const std::string locked = folder.write("locked.pdf", "old");
    // Read-only for owner, group and others.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    {
        clsPDFCreator w;
        std::string path = locked;
        EXPECT_EQ(ErrorOf([&] { w.InitPDFFile(path); }), 70);
        EXPECT_EQ(ErrorOf([&] { w.BeginPage(); }), 5);
    }
    EXPECT_EQ(movanta::test::TempDir::read(locked), "old");

    // A link gets the document in the file it names, and stays a link.
    fs::create_directory(folder.fileStr("real"));
    const std::string real = folder.write("real/log.pdf", "old");
    const std::string link = folder.fileStr("link.pdf");
    // link.pdf names real/log.pdf, the file that is actually replaced.
    fs::create_symlink(real, link);
    clsPDFCreator w;
    UseFixedClock(w);
    std::string path = link;
    w.InitPDFFile(path);
    w.BeginPage();
    w.EndPage();
    w.ClosePDFFile();
    // The caller's path is not rewritten to the link's target.
    EXPECT_EQ(path, link);
    EXPECT_TRUE(fs::is_symlink(link));
    CheckedText(real);
    EXPECT_EQ(Leftovers(folder.fileStr("real")), std::vector<std::string>{"log.pdf"});
}

// Fonts F5 to F32767 take object numbers 5 to 32767, one each, as the final check on F32767 shows.
// The next font and a new page are then refused with error 6, yet the document still closes with
// exactly 32767 numbered objects.
TEST(PdfDocument, ObjectNumbersNeverLeaveTheSixteenBitRange) {
    Doc d;
    d.w.InitPDFFile(d.path);
    for (int n = 5; n <= 32767; ++n) d.w.LoadFontStandard("F" + std::to_string(n), "Arial", 0);
    EXPECT_EQ(ErrorOf([&] { d.w.LoadFontStandard("F0", "Arial", 0); }), 6);
    EXPECT_EQ(ErrorOf([&] { d.w.BeginPage(); }), 6);
    EXPECT_EQ(d.w.Pages(), 0);
    const PdfFile f = d.Close(false);
    EXPECT_EQ(f.offsets.size(), 32767u);
    EXPECT_NE(f.bytes.find("\r/F32767 32767 0 R \r>>\r"), std::string::npos);
}
