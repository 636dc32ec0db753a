// A whole sleep-log page as the program writes it: read back as text, and rendered at a
// low resolution against a committed reference picture.
#include "tests/pdf/PdfTestUtil.h"


using namespace pdf;
using namespace pdftest;

namespace {

// A 24-bit picture with four coloured quarters and a dark frame.
Bmp Quarters(int width, int height) {
    Bmp b;
    b.width = width;
    b.height = height;
    for (int y = 0; y < height; ++y) {
        std::vector<uint8_t> row;
        for (int x = 0; x < width; ++x) {
            // The two outermost pixels on each side are the frame, with 20 in all three channels.
            const bool frame = x < 2 || y < 2 || x >= width - 2 || y >= height - 2;
            // Left or right half adds 0 or 1, and the first or second half of the rows adds 0 or
            // 2. In a 60x90 picture, x=30 and y=45 give quarter 3.
            const int quarter = (x < width / 2 ? 0 : 1) + (y < height / 2 ? 0 : 2);
            // The triples are in blue-green-red byte order, the order a 24-bit row holds.
            static const uint8_t bgr[4][3] = {{40, 40, 220}, {40, 200, 40}, {220, 60, 60}, {230, 230, 230}};
            for (int k = 0; k < 3; ++k) row.push_back(frame ? 20 : bgr[quarter][k]);
        }
        b.rows.push_back(row);
    }
    return b;
}

// An 8-bit picture of diagonal stripes in two palette colours.
Bmp Stripes(int width, int height) {
    Bmp b;
    b.width = width;
    b.height = height;
    b.bits = 8;
    b.coloursUsed = 2;
    // The eight bytes are two four-byte palette entries, matching coloursUsed = 2.
    b.palette = {255, 255, 255, 0, 90, 30, 10, 0};
    for (int y = 0; y < height; ++y) {
        std::vector<uint8_t> row;
        // (x + y) / 4 steps every four pixels along each diagonal, and % 2 alternates between
        // palette entries 0 and 1. So x + y from 0 to 3 uses entry 0, and 4 to 7 uses entry 1.
        for (int x = 0; x < width; ++x) row.push_back(((x + y) / 4) % 2);
        b.rows.push_back(row);
    }
    return b;
}

}  // namespace

TEST(PdfRender, SleepLogPageReadsBackAndLooksAsBefore) {
    Doc d("sleeplogtemp.pdf");
    // Both pictures are written as BMP files into the Doc's temporary folder and loaded from
    // there.
    const std::string sleeplog = d.dir.write("sleeplog.bmp", Quarters(60, 90).Bytes());
    const std::string logo = d.dir.write("logo.bmp", Stripes(24, 48).Bytes());

    d.w.Title("Sleep Log for Doe, John");
    // Scale mode, paper, margin and orientation are all set before InitPDFFile opens the document.
    d.w.ScaleMode(3);
    d.w.PaperSize(0);
    d.w.Margin(0);
    d.w.Orientation(1);
    d.w.InitPDFFile(d.path);
    d.w.LoadFont("Fnt1", "Times New Roman", 1);
    d.w.LoadFont("Fnt2", "Arial", 2);
    d.w.LoadFont("Fnt3", "Courier New", 0);
    d.w.LoadFont("Fnt5", "Times New Roman", 0);
    d.w.LoadFontStandard("Fnt4", "Courier New", 3);
    EXPECT_TRUE(d.w.LoadImgFromBMPFile("Img1", sleeplog, 0));
    EXPECT_TRUE(d.w.LoadImgFromBMPFile("Img2", logo, 0));
    // The first page must be number 1.
    EXPECT_EQ(d.w.BeginPage(), 1);
    d.w.DrawImg("Img1", 3, 28.5, 17, 27);
    d.w.DrawImg("Img2", 1, 28, 2, 4.59);
    d.w.DrawText(1.5, 1.8, "Name: John Doe", "Fnt1", 14, 0, 90);
    d.w.DrawText(1.5, 7, "DOB: 4/1/1970", "Fnt1", 14, 0, 90);
    d.w.DrawText(1.5, 12, "Sex: M", "Fnt1", 14, 0, 90);
    d.w.DrawText(1.5, 16.5, "HIPAA ID: 123", "Fnt1", 14, 0, 90);
    d.w.DrawText(2.5, 1.8, "Height: 180 cm", "Fnt1", 14, 0, 90);
    d.w.DrawText(2.5, 7, "Weight: 80 kg", "Fnt1", 14, 0, 90);
    d.w.DrawText(2.5, 12, "Serial No. 000123", "Fnt1", 14, 0, 90);
    // Some vector drawing over the page, in the margin left of the big picture.
    d.w.SetLineWidth(0.1f);
    d.w.SetColorStroke(255);
    d.w.Rectangle(0.5, 0.5, 20, 28.7f, 1, 1);
    d.w.SetColorFill(-128);
    d.w.DrawCircle(19.5, 1.5, 0.8f, 5);
    d.w.SetColorFill(16711680);
    d.w.Arc(19.5, 4, 0.8f, 0, 270, 1, true, 0, 10, 5);
    d.w.EndPage();
    d.w.ClosePDFFile();

    // The page is read back as text, and every line drawn above must appear in it.
    const std::string text = CheckedText(d.path);
    for (const char* item : {"Name: John Doe", "DOB: 4/1/1970", "Sex: M", "HIPAA ID: 123", "Height: 180 cm",
                             "Weight: 80 kg", "Serial No. 000123"})
        EXPECT_NE(text.find(item), std::string::npos) << item << " in\n" << text;
    const ToolResult info = RunTool("pdfinfo", {d.path});
    // The padded labels match pdfinfo's column layout. The title and a 90-degree page rotation
    // must both be reported.
    EXPECT_NE(info.output.find("Title:           Sleep Log for Doe, John"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Page rot:        90"), std::string::npos) << info.output;

    // The rendered page is compared with the committed reference picture. The third argument is a
    // path in the test's temporary folder.
    ExpectLooksLikeReference(d.path, std::string(MOVANTA_PDF_REFERENCE_DIR) + "/sleeplog-page.pgm",
                             d.dir.fileStr("page"));
}
