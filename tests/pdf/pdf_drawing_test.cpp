// Operators written into pages, text width, fonts and reusable page objects.
#include "tests/pdf/PdfTestUtil.h"

#include <cmath>
#include <limits>

using namespace pdf;
using namespace pdftest;

namespace {

using L = std::vector<std::string>;

// One case draws one page: name labels failures, draw writes into the page, lines are the page's
// expected content lines, and scaleMode is handed to ScaleMode before the page begins. Mode 0
// passes lengths through unchanged, 3 reads them as centimetres (1 becomes 28.346) and 9 turns
// every length into 0.
struct Case {
    const char* name;
    std::function<void(clsPDFCreator&)> draw;
    L lines;
    int scaleMode = 0;
};

// Draws each case on a page of its own in one document, which has "Fnt1" (Times New
// Roman, with metrics), "Cour" (Courier New, with metrics) and "Std" (a standard font)
// loaded, and compares the content lines of every page.
void ExpectDrawn(const std::vector<Case>& cases) {
    Doc d;
    d.w.InitPDFFile(d.path);
    d.w.LoadFont("Fnt1", "Times New Roman", 0);
    d.w.LoadFont("Cour", "Courier New", 0);
    d.w.LoadFontStandard("Std", "Times New Roman", 0);
    for (const auto& c : cases) {
        // ScaleMode is set before BeginPage on every pass, so a case with another unit does not
        // carry it over to the pages after it.
        d.w.ScaleMode(c.scaleMode);
        d.w.BeginPage();
        c.draw(d.w);
        d.w.EndPage();
    }
    // The checks run only after Close, because the pages are read back from the finished file.
    const PdfFile f = d.Close();
    // Page numbers start at 1 and follow the order of the cases.
    for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(Lines(f.PageContent(static_cast<int>(i) + 1)), cases[i].lines) << cases[i].name;
}

}  // namespace

// Colours are read as 0xBBGGRR, so 255 is red and 16711680 is blue. A value from 0 down to -255 is
// a gray level written with g or G, where -128 gives 128/255 = 0.502. The top byte is ignored
// (0x7F0000FF is plain red), and -256 is refused with error 6.
TEST(PdfDrawing, StateAndColourOperators) {
    ExpectDrawn({
        {"fill gray black", [](clsPDFCreator& w) { w.SetColorFill(0); }, {"0 g"}},
        {"fill gray white", [](clsPDFCreator& w) { w.SetColorFill(-255); }, {"1 g"}},
        {"stroke gray", [](clsPDFCreator& w) { w.SetColorStroke(-128); }, {"0.502 G"}},
        {"stroke red", [](clsPDFCreator& w) { w.SetColorStroke(255); }, {"1 0 0 RG"}},
        {"stroke green", [](clsPDFCreator& w) { w.SetColorStroke(65280); }, {"0 1 0 RG"}},
        {"stroke blue", [](clsPDFCreator& w) { w.SetColorStroke(16711680); }, {"0 0 1 RG"}},
        {"fill mid gray colour", [](clsPDFCreator& w) { w.SetColorFill(8421504); }, {"0.502 0.502 0.502 rg"}},
        {"high bits ignored", [](clsPDFCreator& w) { w.SetColorFill(0x7F0000FF); }, {"1 0 0 rg"}},
        {"no dash", [](clsPDFCreator& w) { w.SetDash(0, 0); }, {"[ ] 0 d"}},
        {"dash", [](clsPDFCreator& w) { w.SetDash(3, 0); }, {"[3 0] 0 d"}},
        {"line width", [](clsPDFCreator& w) { w.SetLineWidth(0.5); }, {"0.5 w"}},
        {"cap, join, miter, rendering",
         [](clsPDFCreator& w) {
             // Each accepted setting writes its one operator at once, in the order of the calls.
             w.SetLineCap(2);
             w.SetLineJoin(1);
             w.SetMiterLimit(1);
             w.SetTextRenderingMode(2);
         },
         {"2 J", "1 j", "1 M", "2 Tr"}},
        {"out of range dropped",
         [](clsPDFCreator& w) {
             // Each value lies just past one that is accepted (cap 2, join 1, miter 1, mode 2). It
             // raises no error and writes nothing, so the page stays empty.
             w.SetLineCap(3);
             w.SetLineJoin(-1);
             w.SetMiterLimit(0.5);
             w.SetTextRenderingMode(3);
         },
         {}},
        {"text state",
         [](clsPDFCreator& w) {
             // The values are written as given; the horizontal scaling is a percentage, so 50 is
             // written as 50 Tz.
             w.SetWordSpacing(2);
             w.SetCharSpacing(0.25);
             w.SetTextHorizontalScaling(50);
         },
         {"2 Tw", "0.25 Tc", "50 Tz"}},
        {"colour below -255 refused",
         [](clsPDFCreator& w) { EXPECT_EQ(ErrorOf([&] { w.SetColorFill(-256); }), 6); },
         {}},
    });
}

// Path painting is chosen by the option bits. Traced through the expected lines, 1 strokes, 4
// fills and 5 does both. Bit 2 closes the path, which turns B into b and adds h before S, while a
// fill (6) closes without an h. Option 0 leaves the path unpainted.
TEST(PdfDrawing, Paths) {
    ExpectDrawn({
        {"paint table",
         [](clsPDFCreator& w) {
             // The expected lines pair up as 7 b, 5 B, 4 f, 6 f, 3 h S, 2 h, 1 S, 0 nothing, and
             // 15 b, so bit 8 changes nothing here.
             for (int o : {7, 5, 4, 6, 3, 2, 1, 0, 15}) w.LineTo(1, 2, o);
         },
         {"1 2 l", "b", "1 2 l", "B", "1 2 l", "f", "1 2 l", "f", "1 2 l", "h", "S", "1 2 l", "h", "1 2 l", "S",
          "1 2 l", "1 2 l", "b"}},
        {"move and curve", [](clsPDFCreator& w) { w.MoveTo(1, 1); w.Curve(1, 2, 3, 4, 5, 6, 1); },
         {"1 1 m", "1 2 3 4 5 6 c", "S"}},
        {"rectangle", [](clsPDFCreator& w) { w.Rectangle(1, 2, 3, 4, 5); }, {"n", "1 2 3 4 re", "B"}},
        {"rectangle in centimetres", [](clsPDFCreator& w) { w.Rectangle(1, 1, 2, 2, 1); },
         {"n", "28.346 28.346 56.693 56.693 re", "S"}, 3},
        {"rounded rectangle, radius cut to half the short side",
         [](clsPDFCreator& w) { w.Rectangle(0, 0, 40, 20, 1, 50); },
         {"n", "10 0 m", "30 0 l", "35.5 0 40 4.5 40 10 c", "40 10 l", "40 15.5 35.5 20 30 20 c", "10 20 l",
          "4.5 20 0 15.5 0 10 c", "0 10 l", "0 4.5 4.5 0 10 0 c", "S"}},
        {"circle", [](clsPDFCreator& w) { w.DrawCircle(10, 10, 10, 4); },
         {"10 0 m", "15.5 0 20 4.5 20 10 c", "20 15.5 15.5 20 10 20 c", "4.5 20 0 15.5 0 10 c",
          "0 4.5 4.5 0 10 0 c", "f"}},
        {"no unit makes every length 0", [](clsPDFCreator& w) { w.MoveTo(5, 7); }, {"0 0 m"}, 9},
    });
}

// The arguments traced below are centre, radius, start and end angles, ratio, a flag, rotation,
// step and paint option. Points are radius times cos and sin of each visited angle: at 30 degrees,
// 10 gives 8.66 and 5.
TEST(PdfDrawing, ArcsVisitTheirAnglesAndRefuseStepsThatDoNotAdvance) {
    // NaN is kept in a variable so the lambda of the refusal case can capture it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ExpectDrawn({
        // 0, 30, 60, 90 degrees; an open arc starts with a zero-length segment.
        {"quarter in steps of 30", [](clsPDFCreator& w) { w.Arc(0, 0, 10, 0, 90, 1, false, 0, 30, 1); },
         {"n", "0 0 m", "10 0 m", "10 0 l", "8.66 5 l", "5 8.66 l", "0 10 l", "S"}},
        // A step of 40 stops at 80; the fill bit makes a pie that closes at the centre.
        {"steps of 40, filled", [](clsPDFCreator& w) { w.Arc(0, 0, 10, 0, 90, 1, false, 0, 40, 4); },
         {"n", "0 0 m", "10 0 l", "7.66 6.428 l", "1.736 9.848 l", "0 0 l", "f"}},
        // A negative step runs downwards; Ratio and Rotate shape an ellipse turned by 90 degrees.
        {"backwards, turned", [](clsPDFCreator& w) { w.Arc(0, 0, 10, 90, 0, 0.5, true, 90, -90, 0); },
         {"n", "0 0 m", "-5 0 l", "0 10 l", "0 0 l"}},
        {"refused steps write nothing",
         [&](clsPDFCreator& w) {
             // Each refused call gives error 5 before anything is written. This shows through the
             // single "1 1 m" that the page holds afterwards.
             EXPECT_EQ(ErrorOf([&] { w.Arc(0, 0, 10, 0, 360, 1, false, 0, 0, 1); }), 5) << "step 0";
             EXPECT_EQ(ErrorOf([&] { w.Arc(0, 0, 10, 0, 360, 1, false, 0, nan, 1); }), 5) << "step NaN";
             // At 1e8 a float cannot hold a step of 1, since 1e8f + 1 == 1e8f, so the angle would
             // never advance.
             EXPECT_EQ(ErrorOf([&] { w.Arc(0, 0, 10, 1e8f, 1e8f + 100, 1, false, 0, 1, 1); }), 5)
                 << "step lost in the angle";
             EXPECT_EQ(ErrorOf([&] { w.Arc(0, 0, 10, -INFINITY, 0, 1, false, 0, 1, 1); }), 5) << "infinite start";
             // A drawing made after the refusals proves the page still accepts output and that
             // none of the refused arcs left a partial path.
             w.MoveTo(1, 1);
         },
         {"1 1 m"}},
    });
}

// DrawText opens a text object with BT and sets the font with Tf. Unrotated text is placed with
// Td, and rotated text gets a Tm of cos, sin, -sin and cos. In centimetres, 1.5 and 1.8 become
// 42.52 and 51.024.
TEST(PdfDrawing, Texts) {
    ExpectDrawn({
        {"left", [](clsPDFCreator& w) { w.DrawText(10, 20, "Hi", "Fnt1", 12); },
         {"BT", "/Fnt1 12 Tf", "10 20 Td", "(Hi) Tj", "ET"}},
        {"rotated 90", [](clsPDFCreator& w) { w.DrawText(1.5, 1.8, "Name: ", "Fnt1", 14, 0, 90); },
         {"BT", "/Fnt1 14 Tf", "0 1 -1 0 42.52 51.024 Tm", "(Name: ) Tj", "ET"}, 3},
        {"rotated 180", [](clsPDFCreator& w) { w.DrawText(10, 20, "x", "Fnt1", 12, 0, 180); },
         {"BT", "/Fnt1 12 Tf", "-1 0 0 -1 10 20 Tm", "(x) Tj", "ET"}},
        {"rotated 30", [](clsPDFCreator& w) { w.DrawText(10, 20, "x", "Fnt1", 12, 0, 30); },
         {"BT", "/Fnt1 12 Tf", "0.866 0.5 -0.5 0.866 10 20 Tm", "(x) Tj", "ET"}},
        // "abcde" in Courier New at 10 points is 30 points wide.
        {"centred", [](clsPDFCreator& w) { w.DrawText(100, 20, "abcde", "Cour", 10, 2); },
         {"BT", "/Cour 10 Tf", "85 20 Td", "(abcde) Tj", "ET"}},
        {"right", [](clsPDFCreator& w) { w.DrawText(100, 20, "abcde", "Cour", 10, 1); },
         {"BT", "/Cour 10 Tf", "70 20 Td", "(abcde) Tj", "ET"}},
        {"right aligned, no metrics", [](clsPDFCreator& w) { w.DrawText(100, 20, "abcde", "Std", 10, 1); },
         {"BT", "/Std 10 Tf", "100 20 Td", "(abcde) Tj", "ET"}},
        {"escaped", [](clsPDFCreator& w) { w.DrawText(0, 0, "a(b)c\\", "Fnt1", 10); },
         {"BT", "/Fnt1 10 Tf", "0 0 Td", "(a\\(b\\)c\\\\) Tj", "ET"}},
    });
}

// Every byte value except 0 is drawn in one string, and the whole file is then read back as text.
TEST(PdfDrawing, TextsWithAnyByteReadBack) {
    std::string all;
    // The loop starts at 1, so byte 0 is left out of the string.
    for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
    Doc d;
    d.w.InitPDFFile(d.path);
    d.w.LoadFont("F1", "Arial", 0);
    d.w.BeginPage();
    d.w.DrawText(10, 700, all, "F1", 6);
    d.w.DrawText(10, 600, "Caf\xe9 \x80 5 (a) \\ z", "F1", 12);
    d.w.EndPage();
    d.w.ClosePDFFile();
    const std::string text = CheckedText(d.path);
    // Bytes 0xE9 and 0x80 must come back as their UTF-8 forms, while parentheses and the backslash
    // come back unescaped.
    EXPECT_NE(text.find("Caf\xc3\xa9 \xe2\x82\xac 5 (a) \\ z"), std::string::npos) << text;
}

// The Times widths of a, space and b are 444, 250 and 500, so "a b" at 10 points is 1194 / 1000 *
// 10 = 11.94.
TEST(PdfDrawing, TextWidth) {
    Doc d;
    d.w.InitPDFFile(d.path);
    d.w.LoadFont("Fnt1", "Times New Roman", 0);
    d.w.LoadFont("Ar", "Arial", 0);
    d.w.LoadFont("Sym", "Symbol", 0);
    d.w.LoadFontStandard("Std", "Times New Roman", 0);
    // Loaded after Fnt1; the lookups of Fnt1 below still give Times widths, so a name that only
    // shares a prefix does not take over.
    d.w.LoadFont("Fnt1x", "Courier New", 0);
    // Before any page the scaling is already 100.
    EXPECT_FLOAT_EQ(d.w.Length("a b", "Fnt1", 10), 11.94f);
    d.w.BeginPage();
    EXPECT_FLOAT_EQ(d.w.Length("a b", "Fnt1", 10), 11.94f);
    EXPECT_FLOAT_EQ(d.w.Length("a b", "FNT1", 10), 11.94f) << "names ignore letter case";
    EXPECT_FLOAT_EQ(d.w.Length("", "Fnt1", 10), 0);
    EXPECT_FLOAT_EQ(d.w.Length("abc", "Std", 10), 0) << "no metrics";
    EXPECT_FLOAT_EQ(d.w.Length("abc", "Nope", 10), 0);
    // Arial gives both tab and byte 0 the same 272 units at size 1000.
    EXPECT_FLOAT_EQ(d.w.Length("\t", "Ar", 1000), 272) << "tab counts the default width";
    EXPECT_FLOAT_EQ(d.w.Length(std::string(1, '\0'), "Ar", 1000), 272);
    EXPECT_FLOAT_EQ(d.w.Length("\x1e", "Sym", 1000), 600) << "Symbol has a width at 30";
    EXPECT_FLOAT_EQ(d.w.Length("\x1e", "Fnt1", 1000), 333);
    d.w.SetCharSpacing(1);
    d.w.SetWordSpacing(2);
    d.w.SetTextHorizontalScaling(50);
    // Char spacing is added once per character (3) and word spacing once per space (1), and the
    // sum is scaled: (11.94 + 3 + 2) * 0.5 = 8.47.
    EXPECT_NEAR(d.w.Length("a b", "Fnt1", 10), 8.47f, 1e-4);
    d.w.EndPage();
    d.w.BeginPage();
    EXPECT_FLOAT_EQ(d.w.Length("a b", "Fnt1", 10), 11.94f) << "every page starts with 0, 0 and 100";
    d.w.EndPage();
    d.w.ScaleMode(3);
    // The width is returned in the current unit: 11.94 / 28.3465 = 0.4212 in centimetres. Mode 2
    // gives ten times that, mode 1 gives 11.94 / 72 = 0.16583, and mode 4 gives 0.
    EXPECT_NEAR(d.w.Length("a b", "Fnt1", 10), 0.4212f, 1e-4);
    d.w.ScaleMode(2);
    EXPECT_NEAR(d.w.Length("a b", "Fnt1", 10), 4.212f, 1e-3);
    d.w.ScaleMode(1);
    EXPECT_NEAR(d.w.Length("a b", "Fnt1", 10), 0.16583f, 1e-4);
    d.w.ScaleMode(4);
    EXPECT_EQ(d.w.Length("a b", "Fnt1", 10), 0);
    d.Close();
}

// Object 4 holds the resources. A metric font takes two numbers, one for the font and one for its
// descriptor (Fnt1 5 and 6, Fnt2 7 and 8, Fnt3 9 and 10), while a standard font takes only one (11
// to 14).
TEST(PdfDrawing, FontObjects) {
    Doc d;
    d.w.InitPDFFile(d.path);
    // Style 1 adds ",Bold" to the base font, and the spaces are dropped from the name.
    d.w.LoadFont("Fnt1", "times new roman", 1);
    d.w.LoadFont("Fnt2", "Times New Roman Bold", 2);  // a style word makes it Arial
    d.w.LoadFont("Fnt3", "Symbol", 0);
    d.w.LoadFontStandard("Fnt4", "times new roman", 0);
    d.w.LoadFontStandard("Fnt5", "Courier New", 3);
    // For a standard font, style 3 gives BoldItalic while 7 gives the plain name.
    d.w.LoadFontStandard("Fnt6", "Courier New", 7);
    // LoadFont refuses styles 4 and -1 with error 9 and takes no object number for them.
    EXPECT_EQ(ErrorOf([&] { d.w.LoadFont("Fnt7", "Arial", 4); }), 9);
    EXPECT_EQ(ErrorOf([&] { d.w.LoadFont("Fnt7", "Arial", -1); }), 9);
    d.w.LoadFontStandard("Fnt7", "Arial", 0);
    d.w.BeginPage();
    d.w.DrawText(10, 10, "x", "Fnt1", 10);
    d.w.EndPage();
    const PdfFile f = d.Close();

    const std::string times = f.Object(5);
    // 11 is the length of "/Widths [" plus the "\r\n" that follows it. Header entries end only in
    // \r, so Lines treats the whole header as one line.
    EXPECT_EQ(times.substr(0, times.find("/Widths [") + 11),
              "<< /Type /Font \r/Subtype /TrueType\r/Name /Fnt1\r/BaseFont /TimesNewRoman,Bold\r/FirstChar 32\r"
              "/LastChar 255\r/FontDescriptor 6 0 R\r/Encoding /WinAnsiEncoding\r/Widths [\r\n");
    const auto timesLines = Lines(times);
    // 224 widths for codes 32 to 255 are written 16 to a line, giving 14 lines between the header
    // line and "] >>".
    ASSERT_EQ(timesLines.size(), 16u);
    EXPECT_EQ(timesLines[1].substr(0, 16), "250 333 555 500 ");
    for (size_t i = 1; i <= 14; ++i) {
        EXPECT_EQ(timesLines[i].back(), ' ');
        EXPECT_EQ(std::count(timesLines[i].begin(), timesLines[i].end(), ' '), 16);
    }
    EXPECT_EQ(timesLines[15], "] >>");
    EXPECT_EQ(f.Object(6), "<<\r/Type /FontDescriptor\r/FontName /TimesNewRoman,Bold\r" +
                               TimesNewRomanMetrics(1).Descriptor + "\r>>\r\n");
    EXPECT_NE(f.Object(7).find("/BaseFont /Arial,Italic\r"), std::string::npos);
    EXPECT_NE(f.Object(7).find("/FontDescriptor 8 0 R\r"), std::string::npos);

    const auto symbolLines = Lines(f.Object(9));
    ASSERT_EQ(symbolLines.size(), 17u);
    EXPECT_NE(symbolLines[0].find("/FirstChar 30\r"), std::string::npos);
    EXPECT_NE(symbolLines[0].find("/Encoding /WinAnsiEncoding\r"), std::string::npos);
    EXPECT_EQ(symbolLines[1].substr(0, 8), "600 600 ");
    EXPECT_EQ(symbolLines[15], "494 600 ");

    // The standard font keeps the name's letter case apart from the removed spaces, and it writes
    // a one-line Type1 dictionary with no widths.
    EXPECT_EQ(f.Object(11), "<< /Type /Font /Subtype /Type1 /Name /Fnt4 /BaseFont /timesnewroman "
                            "/Encoding /WinAnsiEncoding >>\r\n");
    EXPECT_NE(f.Object(12).find("/BaseFont /CourierNew,BoldItalic "), std::string::npos);
    EXPECT_NE(f.Object(13).find("/BaseFont /CourierNew "), std::string::npos);
    EXPECT_NE(f.Object(14).find("/Name /Fnt7 "), std::string::npos) << "the refused style took no number";
    EXPECT_NE(f.Object(4).find("/Font <<\r/Fnt1 5 0 R \r/Fnt2 7 0 R \r/Fnt3 9 0 R \r/Fnt4 11 0 R \r/Fnt5 12 0 R \r"
                               "/Fnt6 13 0 R \r/Fnt7 14 0 R \r>>\r"),
              std::string::npos);
}

// The StartObject options choose the pages an object is painted on automatically, and each such
// object is written with Do before the page's own content. Objects started after a page still
// appear on the pages that follow it.
TEST(PdfDrawing, ReusablePageObjectsOnTheirPages) {
    Doc d;
    d.w.InitPDFFile(d.path);
    d.w.StartObject("Every", 15);
    d.w.Rectangle(0, 0, 10, 10, 1);
    d.w.EndObject();
    d.w.StartObject("NotFirst", 14);
    d.w.EndObject();
    d.w.StartObject("OddFrom3", 12);
    d.w.EndObject();
    d.w.StartObject("Even", 10);
    d.w.EndObject();
    d.w.StartObject("Never", 9);
    d.w.MoveTo(1, 1);
    // Drawing the object that is still open is refused with error 5; drawing another finished
    // object inside it is allowed.
    EXPECT_EQ(ErrorOf([&] { d.w.DrawObject("Never"); }), 5) << "an object cannot paint itself";
    d.w.DrawObject("Every");
    d.w.EndObject();
    d.w.BeginPage();
    d.w.MoveTo(0, 0);
    d.w.EndPage();
    // The margin shrinks the bounding box of objects started afterwards: 595.2 by 842 less 10 on
    // each side gives [10 10 585.2 832].
    d.w.Margin(10);
    d.w.StartObject("Late", 7);
    d.w.EndObject();
    for (int page = 2; page <= 5; ++page) {
        // BeginPage returns the number of the page it opens.
        EXPECT_EQ(d.w.BeginPage(), page);
        if (page == 5) d.w.DrawObject("Never");
        d.w.EndPage();
    }
    const PdfFile f = d.Close();
    EXPECT_EQ(Lines(f.PageContent(1)), (L{"/Every Do", "0 0 m"}));
    EXPECT_EQ(Lines(f.PageContent(2)), (L{"/Every Do", "/NotFirst Do", "/Even Do", "/Late Do"}));
    EXPECT_EQ(Lines(f.PageContent(3)), (L{"/Every Do", "/NotFirst Do", "/OddFrom3 Do", "/Late Do"}));
    EXPECT_EQ(Lines(f.PageContent(4)), (L{"/Every Do", "/NotFirst Do", "/Even Do", "/Late Do"}));
    EXPECT_EQ(Lines(f.PageContent(5)), (L{"/Every Do", "/NotFirst Do", "/OddFrom3 Do", "/Late Do", "/Never Do"}));

    // The first object and its length come right after the catalog, before any page.
    EXPECT_EQ(f.Object(5), "<<\r/Type /XObject\r/Subtype /Form\r/FormType 1\r/Name /Every\r/BBox [0 0 595.2 842]\r"
                           "/Matrix [1 0 0 1 0 0]\r/Length 6 0 R >>\rstream\r\nn\r\n0 0 10 10 re\r\nS\r\nendstream\r\n");
    // The stream "n\r\n0 0 10 10 re\r\nS\r\n" is 3 + 14 + 3 = 20 bytes, and its length is stored
    // in its own object, 6.
    EXPECT_EQ(f.Object(6), "20\r\n");
    EXPECT_NE(f.bytes.find("/Name /Late\r/BBox [10 10 585.2 832]\r"), std::string::npos);
    EXPECT_NE(f.Object(4).find("/XObject <<\r\r/Every 5 0 R \r/NotFirst 7 0 R \r"), std::string::npos);
    // With no images loaded, the image procedure sets are left out of the resources.
    EXPECT_EQ(f.Object(4).find("/ImageB"), std::string::npos);
}

TEST(PdfDrawing, PageChoiceTable) {
    // Options -> pages (of six) painted automatically; one object per row, all in one document.
    const struct {
        int options;
        std::vector<int> pages;
    } rows[] = {{0, {}}, {1, {}}, {8, {}}, {9, {}}, {2, {2, 4, 6}}, {10, {2, 4, 6}},
                {4, {1, 3, 5}}, {6, {1, 2, 3, 4, 5, 6}}, {7, {1, 2, 3, 4, 5, 6}},
                {12, {3, 5}}, {14, {2, 3, 4, 5, 6}}, {15, {1, 2, 3, 4, 5, 6}}};
    Doc d;
    d.w.InitPDFFile(d.path);
    for (const auto& r : rows) {
        // Objects are started in row order, which is also the order of their Do lines on each
        // page.
        d.w.StartObject("O" + std::to_string(r.options), r.options);
        d.w.EndObject();
    }
    // The pages are left empty, so their content holds only the automatic objects.
    for (int p = 1; p <= 6; ++p) {
        d.w.BeginPage();
        d.w.EndPage();
    }
    const PdfFile f = d.Close();
    for (int p = 1; p <= 6; ++p) {
        std::string expected;
        // A page that no row names is expected to have empty content.
        for (const auto& r : rows)
            if (std::find(r.pages.begin(), r.pages.end(), p) != r.pages.end())
                expected += "/O" + std::to_string(r.options) + " Do\r\n";
        EXPECT_EQ(f.PageContent(p), expected) << "page " << p;
    }
}
