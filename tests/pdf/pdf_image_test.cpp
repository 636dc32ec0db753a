// The bitmap reader, image objects, ASCII85 streams and drawing images.
#include "tests/pdf/PdfTestUtil.h"

#include <filesystem>

using namespace pdf;
using namespace pdftest;

namespace {

// Builds a byte string from small integers, so expected stream contents can be written as numbers.
std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

// Entries are in blue, green, red, reserved order. Entry i above 0 is (i, 2i, 3i), with values
// above 255 wrapping in the uint8_t cast, and entry 0 takes the given colour.
std::vector<uint8_t> Palette(int entries, uint8_t first_blue = 0, uint8_t first_green = 0, uint8_t first_red = 0) {
    std::vector<uint8_t> p;
    for (int i = 0; i < entries; ++i) {
        p.insert(p.end(), {static_cast<uint8_t>(i == 0 ? first_blue : i), static_cast<uint8_t>(i == 0 ? first_green : 2 * i),
                           static_cast<uint8_t>(i == 0 ? first_red : 3 * i), 0});
    }
    return p;
}

// Loads one bitmap file as image "I" (object 5, its length 6, its palette 7), draws it and
// returns the checked document.
PdfFile LoadOne(const Bmp& bmp, int colorSpace = 0, bool ascii85 = false) {
    // ASCII85 is chosen before InitPDFFile, so every stream in the document is encoded the same
    // way.
    Doc d;
    const std::string file = d.dir.write("in.bmp", bmp.Bytes());
    d.w.EncodeASCII85(ascii85);
    d.w.InitPDFFile(d.path);
    EXPECT_TRUE(d.w.LoadImgFromBMPFile("I", file, colorSpace));
    d.w.BeginPage();
    d.w.DrawImg("I", 10, 100, 50, 50);
    d.w.EndPage();
    return d.Close();
}

}  // namespace

// Each pixel's blue, green, red bytes become red, green, blue. The stream holds exactly 3 * 3 * 2
// = 18 bytes, with nothing between rows.
TEST(PdfImage, TwentyFourBitRowsBecomeRgbWithoutPadding) {
    Bmp bmp;
    bmp.width = 3;
    bmp.height = 2;
    bmp.rows = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}};  // blue, green, red
    PdfFile f = LoadOne(bmp);
    EXPECT_EQ(f.Object(5).substr(0, f.Object(5).find(">>\rstream")),
              "<<\r/Type /XObject\r/Subtype /Image\r/Name /I\r/Width 3\r/Height 2\r\n"
              "/BitsPerComponent 8\r/ColorSpace /DeviceRGB\r/Length 6 0 R\r\n");
    EXPECT_EQ(f.Stream(5), Bytes({3, 2, 1, 6, 5, 4, 9, 8, 7, 12, 11, 10, 15, 14, 13, 18, 17, 16}));
    EXPECT_EQ(f.Object(6), "18\r\n");
    // Loading an image adds the image procedure sets and lists the image under /XObject.
    EXPECT_NE(f.Object(4).find("/ProcSet [/PDF /Text /ImageB /ImageC /ImageI ]\r/XObject <<\r/I 5 0 R \r\r>>\r"),
              std::string::npos);

    // For gray, pixel (red 3, green 2, blue 1) gives 0.99 + 1.18 + 0.11 = 2.28, which rounds to 2.
    f = LoadOne(bmp, 1);
    EXPECT_NE(f.Object(5).find("/ColorSpace /DeviceGray\r"), std::string::npos);
    // 0.33 red + 0.59 green + 0.11 blue, rounded.
    EXPECT_EQ(f.Stream(5), Bytes({2, 5, 8, 12, 15, 18}));
}

// keep is the packed row length: 7 pixels at 4 bits take 4 bytes and 33 at 1 bit take 5. The
// stream keeps exactly these bytes per row.
TEST(PdfImage, IndexedRowsKeepTheirPixelBytesAndThePaletteBecomesRgb) {
    const struct {
        int width;
        uint16_t bits;
        size_t keep;
    } cases[] = {{5, 8, 5}, {7, 4, 4}, {8, 1, 1}, {33, 1, 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " bits, " + std::to_string(c.width) + " wide");
        Bmp bmp;
        bmp.width = c.width;
        bmp.height = 2;
        bmp.bits = c.bits;
        bmp.palette = Palette(1 << c.bits, 0, 0, 255);  // entry 0 pure red
        bmp.rows = {std::vector<uint8_t>(c.keep, 0x11), std::vector<uint8_t>(c.keep, 0x22)};
        PdfFile f = LoadOne(bmp);
        // The Indexed colour space names the highest index, 2^bits - 1, and the palette object 7.
        const int top = (1 << c.bits) - 1;
        EXPECT_NE(f.Object(5).find("/BitsPerComponent " + std::to_string(c.bits) + "\r/ColorSpace [/Indexed /DeviceRGB " +
                                   std::to_string(top) + " 7 0 R]\r/Length 6 0 R\r\n"),
                  std::string::npos)
            << f.Object(5);
        EXPECT_EQ(f.Stream(5), std::string(c.keep, '\x11') + std::string(c.keep, '\x22'));
        const std::string palette = f.Stream(7);
        ASSERT_EQ(palette.size(), 3u << c.bits);
        EXPECT_EQ(palette.substr(0, 3), Bytes({255, 0, 0}));
        // Palette entry 1, stored as blue 1, green 2, red 3, becomes the RGB bytes 3, 2, 1.
        EXPECT_EQ(palette.substr(3, 3), Bytes({3, 2, 1}));
        EXPECT_EQ(f.Object(7).rfind("<</Length " + std::to_string(palette.size()) + " >>\rstream\r\n", 0), 0u);

        f = LoadOne(bmp, 1);
        EXPECT_EQ(f.Stream(7).size(), 1u << c.bits);
        // In gray the palette holds one byte per entry, and pure red gives 0.33 * 255 = 84.15,
        // which rounds to 84.
        EXPECT_EQ(static_cast<uint8_t>(f.Stream(7)[0]), 84) << "pure red in gray";
    }
}

// The palette is read after the 108-byte header and holds only the 2 colours used. It is still
// written with 256 RGB entries (768 bytes), and the unused ones are zero.
TEST(PdfImage, PaletteFollowsTheHeadersRealSize) {
    Bmp bmp;
    bmp.width = 4;
    bmp.height = 1;
    bmp.bits = 8;
    bmp.infoSize = 108;
    bmp.coloursUsed = 2;
    bmp.palette = {10, 20, 30, 0, 40, 50, 60, 0};
    bmp.rows = {{0, 1, 1, 0}};
    const PdfFile f = LoadOne(bmp);
    const std::string palette = f.Stream(7);
    ASSERT_EQ(palette.size(), 768u);
    EXPECT_EQ(palette.substr(0, 6), Bytes({30, 20, 10, 60, 50, 40}));
    EXPECT_EQ(palette.substr(6), std::string(762, '\0')) << "unused entries are black";
    EXPECT_EQ(f.Stream(5), Bytes({0, 1, 1, 0}));
}

// Streams are ASCII85 encoded and their lengths count the encoded bytes. Z takes 5 and 6, T 7 and
// 8, and P 9 and 10 with its palette in 11, which has its length inline.
TEST(PdfImage, Ascii85StreamsCountEveryByte) {
    Doc d;
    d.w.EncodeASCII85(true);
    d.w.InitPDFFile(d.path);
    // Passing the gray argument with 24 bits needs one byte per pixel, so 2 by 2 takes 4 bytes;
    // all four are zero, giving "z~>" of 3 bytes.
    d.w.LoadImgFromArray("Z", {0, 0, 0, 0}, {}, 2, 2, 24, 1);
    d.w.LoadImgFromArray("T", {0x12, 0x34}, {}, 2, 1, 24, 1);
    d.w.LoadImgFromArray("P", {0x10}, {0, 0, 0, 255, 255, 255}, 2, 1, 1, 0);
    d.w.BeginPage();
    d.w.DrawImg("Z", 0, 100, 10, 10);
    d.w.DrawImg("T", 0, 200, 10, 10);
    d.w.DrawImg("P", 0, 300, 10, 10);
    d.w.EndPage();
    const PdfFile f = d.Close();
    EXPECT_NE(f.Object(5).find("/Height 2\r/Filter /ASCII85Decode\r\n"), std::string::npos);
    EXPECT_EQ(f.Stream(5), "z~>");
    EXPECT_EQ(f.Object(6), "3\r\n");
    EXPECT_EQ(f.Stream(7), "&i9~>");
    EXPECT_EQ(f.Object(8), "5\r\n");
    EXPECT_EQ(f.Stream(9), "&-~>");
    EXPECT_EQ(f.Object(11), "<</Filter /ASCII85Decode\r/Length 10 >>\rstream\r\n!!!$!s8N~>\rendstream\r\n");
}

// DrawImg maps the image with w 0 0 -h x y. With centimetres, 3, 28.5, 17 and 27 become 85.039,
// 807.874, 481.89 and 765.354, so the image extends down from y.
TEST(PdfImage, DrawImgPlacesTheTopLeftCorner) {
    Doc d;
    // The unit is set before InitPDFFile and changed again mid-page with immediate effect.
    d.w.ScaleMode(3);
    d.w.InitPDFFile(d.path);
    d.w.LoadImgFromArray("Img1", {1, 2, 3}, {}, 1, 1, 24);
    d.w.BeginPage();
    d.w.DrawImg("Img1", 3, 28.5, 17, 27);
    d.w.ScaleMode(0);
    d.w.DrawImg("Img1", 0, 0, 10, -5);  // a negative height stays one number
    // Drawing an image that was never loaded raises error 5.
    EXPECT_EQ(ErrorOf([&] { d.w.DrawImg("Img2", 0, 0, 1, 1); }), 5);
    d.w.EndPage();
    const PdfFile f = d.Close();
    EXPECT_EQ(Lines(f.PageContent(1)),
              (std::vector<std::string>{"q\r481.89  0 0 -765.354 85.039 807.874 cm\r/Img1 Do\rQ",
                                        "q\r10  0 0 5 0 0 cm\r/Img1 Do\rQ"}));
}

// Every bad file makes LoadImgFromBMPFile return false without throwing. Refused images take no
// object number, so the later font gets 5 and the good image gets 6.
TEST(PdfImage, HostileOrForeignFilesAreRefusedAndChangeNothing) {
    Doc d;
    Bmp good;
    good.width = 2;
    good.height = 2;
    good.bits = 8;
    good.palette = Palette(256);
    good.rows = {{1, 2}, {3, 4}};
    const std::string goodBytes = good.Bytes();
    auto with = [&](auto change) {
        Bmp b = good;
        change(b);
        return b.Bytes();
    };
    // Overwrites four bytes at a file offset, low byte first. 10 is the pixel data offset, 14 the
    // header size, and 18 and 22 the width and height.
    auto patched = [&](size_t at, uint32_t value) {
        std::string s = goodBytes;
        for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
        return s;
    };
    const std::vector<std::pair<const char*, std::string>> files = {
        {"empty", ""},
        {"text", "hello, this is no picture at all\n"},
        {"png", "\x89PNG\r\n\x1a\n" + std::string(60, '\0')},
        {"only the type", "BM"},
        {"truncated header", goodBytes.substr(0, 30)},
        {"truncated palette", goodBytes.substr(0, 54 + 500)},
        {"truncated pixels", goodBytes.substr(0, goodBytes.size() - 3)},
        {"compressed", with([](Bmp& b) { b.compression = 1; })},
        {"top-down", with([](Bmp& b) { b.height = -2; })},
        {"width 0", with([](Bmp& b) { b.width = 0; })},
        {"2 bits", with([](Bmp& b) { b.bits = 2; })},
        {"16 bits", with([](Bmp& b) { b.bits = 16; b.palette.clear(); b.rows = {{1, 2, 3, 4}, {5, 6, 7, 8}}; })},
        {"32 bits", with([](Bmp& b) { b.bits = 32; b.palette.clear(); b.rows = {std::vector<uint8_t>(8, 1), std::vector<uint8_t>(8, 2)}; })},
        {"core header", with([](Bmp& b) { b.infoSize = 12; })},
        {"more colours than bits", with([](Bmp& b) { b.coloursUsed = 300; })},
        {"palette runs into the pixels", with([](Bmp& b) { b.palette.resize(8); })},
        {"header size beyond the file", patched(14, 0xFFFFFFF0)},
        {"pixel offset beyond the file", patched(10, 0x7FFFFFFF)},
        {"pixel offset inside the header", patched(10, 20)},
        {"width beyond the file", patched(18, 0x7FFFFFFF)},
        {"height beyond the file", patched(22, 0x7FFFFFFF)},
    };
    d.w.InitPDFFile(d.path);
    int n = 0;
    for (const auto& [name, bytes] : files) {
        const std::string path = d.dir.write("bad" + std::to_string(++n) + ".bmp", bytes);
        EXPECT_FALSE(d.w.LoadImgFromBMPFile("Bad", path, 0)) << name;
    }
    EXPECT_FALSE(d.w.LoadImgFromBMPFile("Bad", d.dir.fileStr("missing.bmp"), 0)) << "missing";
    EXPECT_FALSE(d.w.LoadImgFromBMPFile("Bad", d.dir.str(), 0)) << "a folder";

    // Refused images take no object number and are not listed.
    d.w.LoadFontStandard("F", "Arial", 0);
    EXPECT_TRUE(d.w.LoadImgFromBMPFile("Good", d.dir.write("good.bmp", goodBytes), 0));
    d.w.BeginPage();
    // A name whose load failed is unknown to DrawImg and gives error 5.
    EXPECT_EQ(ErrorOf([&] { d.w.DrawImg("Bad", 0, 0, 1, 1); }), 5);
    d.w.DrawImg("Good", 0, 100, 10, 10);
    d.w.EndPage();
    const PdfFile f = d.Close();
    EXPECT_NE(f.Object(5).find("/Name /F "), std::string::npos);
    EXPECT_NE(f.Object(4).find("/XObject <<\r/Good 6 0 R \r\r>>\r"), std::string::npos) << f.Object(4);
}

// Each call whose sizes or name do not fit is refused with error 5. Without the gray argument, 4
// bits need 16 entries of 3 bytes, so 40 bytes is too short.
TEST(PdfImage, ArraysThatDoNotMatchTheirSizesAreRefused) {
    Doc d;
    d.w.InitPDFFile(d.path);
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"2 bits", [&] { d.w.LoadImgFromArray("A", {0}, std::vector<uint8_t>(12), 1, 1, 2); }},
        {"32 bits", [&] { d.w.LoadImgFromArray("A", {0, 0, 0, 0}, {}, 1, 1, 32); }},
        {"short samples", [&] { d.w.LoadImgFromArray("A", {1, 2}, {}, 1, 1, 24); }},
        {"long samples", [&] { d.w.LoadImgFromArray("A", {1, 2, 3, 4}, {}, 1, 1, 24); }},
        {"gray needs one byte a pixel", [&] { d.w.LoadImgFromArray("A", {1, 2, 3}, {}, 1, 1, 24, 1); }},
        {"short palette", [&] { d.w.LoadImgFromArray("A", {1}, std::vector<uint8_t>(40), 2, 1, 4); }},
        {"no size", [&] { d.w.LoadImgFromArray("A", {}, {}, 0, 0, 24); }},
        {"bad name", [&] { d.w.LoadImgFromArray("A B", {1, 2, 3}, {}, 1, 1, 24); }},
    };
    for (const auto& [name, call] : calls) EXPECT_EQ(ErrorOf(call), 5) << name;
    // With gray, the palette takes one byte per entry, so 16 bytes cover the 16 entries. 2 pixels
    // at 4 bits fit in one byte, and the colour space becomes Indexed DeviceGray with top index
    // 15.
    d.w.LoadImgFromArray("A", {1}, std::vector<uint8_t>(16), 2, 1, 4, 1);
    d.w.BeginPage();
    d.w.DrawImg("A", 0, 10, 10, 10);
    d.w.EndPage();
    const PdfFile f = d.Close();
    EXPECT_NE(f.Object(5).find("/ColorSpace [/Indexed /DeviceGray 15 7 0 R]"), std::string::npos);
}
