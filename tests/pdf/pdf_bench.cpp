// The PDF writer against libharu writing the same documents: the one-page sleep log
// (five fonts, a large and a small bitmap read from their files, seven rotated texts)
// and 200 pages of text, lines, rectangles and one image. Each side writes its file in
// full and puts it in place the same durable way (synced, renamed, folder synced). The
// ratios printed at the end are this writer's time over libharu's; at or under 1 means
// no slower.
#include <benchmark/benchmark.h>
#include <hpdf.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "pdf/PDFCreator.h"
#include "tests/pdf/PdfTestUtil.h"

namespace fs = std::filesystem;
using pdftest::Bmp;

namespace {

// A folder of its own for the run, with the two pictures of the sleep log in it.
struct Workspace {
    // Paths of the run's folder and of the two bitmap files written into it.
    std::string dir, sleeplog, logo;
    Workspace() {
        const char* tmp = std::getenv("TMPDIR");
        // Uses TMPDIR, or /tmp when TMPDIR is unset or empty; the process id in the name keeps
        // concurrent runs apart.
        dir = (fs::path(tmp && *tmp ? tmp : "/tmp") / ("movanta-pdf-bench-" + std::to_string(::getpid()))).string();
        fs::create_directories(dir);
        // The sleep-log picture fills 17 x 27 cm; the logo is a small 8-bit picture.
        Bmp big;
        // 1280 pixels at 3 bytes make 3840-byte rows, already a multiple of 4, so no padding is
        // added.
        big.width = 1280;
        big.height = 2032;
        for (int y = 0; y < big.height; ++y) {
            std::vector<uint8_t> row(3 * static_cast<size_t>(big.width));
            for (int x = 0; x < big.width; ++x) {
                // Each channel is a cheap function of x and y so the picture is not uniform; the
                // uint8_t casts keep the low 8 bits.
                row[3 * x] = static_cast<uint8_t>(x * 7 + y);
                row[3 * x + 1] = static_cast<uint8_t>(y * 3);
                row[3 * x + 2] = static_cast<uint8_t>((x ^ y) & 0xFF);
            }
            big.rows.push_back(std::move(row));
        }
        Bmp small;
        small.width = 122;
        small.height = 280;
        // An 8-bit palette picture: 256 entries of 4 bytes each and one index byte per pixel, with
        // rows of 122 padded to 124 bytes.
        small.bits = 8;
        small.coloursUsed = 256;
        for (int i = 0; i < 256; ++i) small.palette.insert(small.palette.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0});
        for (int y = 0; y < small.height; ++y) {
            std::vector<uint8_t> row(static_cast<size_t>(small.width));
            for (int x = 0; x < small.width; ++x) row[x] = static_cast<uint8_t>((x + y) & 0xFF);
            small.rows.push_back(std::move(row));
        }
        // Both files are written once, on the first call to Space().
        sleeplog = Write("sleeplog.bmp", big.Bytes());
        logo = Write("logo.bmp", small.Bytes());
    }
    // Removes the whole folder, PDFs included, at program exit; errors are ignored.
    ~Workspace() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string p = dir + "/" + name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
};

Workspace& Space() {
    static Workspace w;
    return w;
}

// ---- libharu's side ----

// libharu reads no bitmap files: the picture is read and turned into top-down RGB rows,
// as the writer does with its own reader.
struct Rgb {
    // Three bytes a pixel in red, green, blue order, top row first.
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
};

// Little-endian read; the top byte is widened to uint32_t before its shift so it does not land in
// int's sign bit.
uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Decodes only what the two generated pictures use: uncompressed data, 24 bits or 8-bit palette,
// bottom-up rows. It reads the data offset at 10, the info size at 14, width and height at 18 and
// 22, and the bit count at 28; the palette follows the info header.
Rgb ReadBmp(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot open " + path);
    std::vector<uint8_t> file(static_cast<size_t>(fs::file_size(path)));
    const size_t n = std::fread(file.data(), 1, file.size(), f);
    std::fclose(f);
    if (n != file.size()) throw std::runtime_error("cannot read " + path);
    Rgb img;
    const uint8_t* h = file.data();
    const uint32_t offset = U32(h + 10);
    img.width = static_cast<int>(U32(h + 18));
    img.height = static_cast<int>(U32(h + 22));
    const int bits = h[28];
    const size_t rowSize = (static_cast<size_t>(bits) * img.width + 31) / 32 * 4;
    const uint8_t* palette = h + 14 + U32(h + 14);
    img.pixels.resize(3 * static_cast<size_t>(img.width) * img.height);
    uint8_t* out = img.pixels.data();
    // Stored rows run bottom-up, so the last stored row is emitted first.
    for (int row = img.height - 1; row >= 0; --row) {
        const uint8_t* src = h + offset + row * rowSize;
        for (int x = 0; x < img.width; ++x) {
            // A 24-bit pixel uses its own bytes, and an 8-bit one uses the palette entry it
            // indexes; either way the blue-first order is turned into RGB.
            const uint8_t* bgr = bits == 24 ? src + 3 * x : palette + 4 * src[x];
            *out++ = bgr[2];
            *out++ = bgr[1];
            *out++ = bgr[0];
        }
    }
    return img;
}

// Installed as libharu's error handler, so any libharu error surfaces as an exception from the
// benchmark.
void OnHaruError(HPDF_STATUS error, HPDF_STATUS detail, void*) {
    throw std::runtime_error("libharu error " + std::to_string(error) + "/" + std::to_string(detail));
}

// Puts a written file in place as the writer does: synced, renamed, the folder synced.
void Durably(const std::string& written, const std::string& target) {
    // The file is fsynced before the rename so its data is on disk when it takes the target's
    // name; a failed open or fsync throws.
    const int fd = ::open(written.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) throw std::runtime_error("cannot sync " + written);
    ::close(fd);
    // rename replaces the target in one step, so a reader sees either the old file or the complete
    // new one.
    if (std::rename(written.c_str(), target.c_str()) != 0) throw std::runtime_error("cannot rename " + written);
    // Syncing the parent folder makes the rename itself durable; a folder that cannot be opened is
    // skipped.
    const int dir = ::open(fs::path(target).parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

// 72 points per inch over 2.54 cm per inch, about 28.35 points per centimetre.
constexpr float kCm = 72.0f / 2.54f;

// Each call opens its own text object. An angle of 90 uses the matrix [0 1 -1 0 x y], a quarter
// turn counterclockwise; every other angle draws unrotated.
void HaruText(HPDF_Page page, HPDF_Font font, float size, float x, float y, float angle, const char* text) {
    HPDF_Page_BeginText(page);
    HPDF_Page_SetFontAndSize(page, font, size);
    if (angle == 90)
        HPDF_Page_SetTextMatrix(page, 0, 1, -1, 0, x, y);
    else
        HPDF_Page_SetTextMatrix(page, 1, 0, 0, 1, x, y);
    HPDF_Page_ShowText(page, text);
    HPDF_Page_EndText(page);
}

// Entries are x in cm, y in cm and the text; both sides parse the numbers with stof on each use.
const char* const kHeader[][3] = {{"1.5", "1.8", "Name: John Doe"},     {"1.5", "7", "DOB: 4/1/1970"},
                                  {"1.5", "12", "Sex: M"},              {"1.5", "16.5", "HIPAA ID: 123"},
                                  {"2.5", "1.8", "Height: 180 cm"},     {"2.5", "7", "Weight: 80 kg"},
                                  {"2.5", "12", "Serial No. 000123"}};

// Loads five base fonts but draws only Times-Bold, to match the writer's five loaded fonts. Both
// pictures are decoded by ReadBmp and placed on one page rotated by 90.
void SleepLogHaru(const std::string& target) {
    HPDF_Doc pdf = HPDF_New(OnHaruError, nullptr);
    HPDF_SetInfoAttr(pdf, HPDF_INFO_TITLE, "Sleep Log for Doe, John");
    HPDF_Font bold = HPDF_GetFont(pdf, "Times-Bold", nullptr);
    HPDF_GetFont(pdf, "Helvetica-Oblique", nullptr);
    HPDF_GetFont(pdf, "Courier", nullptr);
    HPDF_GetFont(pdf, "Times-Roman", nullptr);
    HPDF_GetFont(pdf, "Courier-BoldOblique", nullptr);
    const Rgb big = ReadBmp(Space().sleeplog), small = ReadBmp(Space().logo);
    HPDF_Image img1 = HPDF_LoadRawImageFromMem(pdf, big.pixels.data(), big.width, big.height, HPDF_CS_DEVICE_RGB, 8);
    HPDF_Image img2 = HPDF_LoadRawImageFromMem(pdf, small.pixels.data(), small.width, small.height, HPDF_CS_DEVICE_RGB, 8);
    HPDF_Page page = HPDF_AddPage(pdf);
    HPDF_Page_SetWidth(page, 595.2f);
    HPDF_Page_SetHeight(page, 842);
    HPDF_Page_SetRotate(page, 90);
    // The writer's call gives 28.5 cm for this picture; libharu takes the lower-left corner, so
    // 28.5 - 27 = 1.5 cm is passed here.
    HPDF_Page_DrawImage(page, img1, 3 * kCm, (28.5f - 27) * kCm, 17 * kCm, 27 * kCm);
    HPDF_Page_DrawImage(page, img2, 1 * kCm, (28 - 4.59f) * kCm, 2 * kCm, 4.59f * kCm);
    for (const auto& t : kHeader) HaruText(page, bold, 14, std::stof(t[0]) * kCm, std::stof(t[1]) * kCm, 90, t[2]);
    // Saved under a .part name and then moved into place by Durably.
    const std::string part = target + ".part";
    HPDF_SaveToFile(pdf, part.c_str());
    HPDF_Free(pdf);
    Durably(part, target);
}

// 200 pages, each with 40 lines of text, 30 lines, 12 rectangles and the one image.
constexpr int kPages = 200;

std::string LineText(int page, int line) {
    return "Page " + std::to_string(page) + ", line " + std::to_string(line) +
           ": the quick brown fox jumps over the lazy dog (12.5 cm)";
}

// Decodes the logo once and draws it on every page.
void PagesHaru(const std::string& target) {
    HPDF_Doc pdf = HPDF_New(OnHaruError, nullptr);
    HPDF_Font font = HPDF_GetFont(pdf, "Helvetica", nullptr);
    const Rgb small = ReadBmp(Space().logo);
    HPDF_Image img = HPDF_LoadRawImageFromMem(pdf, small.pixels.data(), small.width, small.height, HPDF_CS_DEVICE_RGB, 8);
    for (int p = 1; p <= kPages; ++p) {
        HPDF_Page page = HPDF_AddPage(pdf);
        HPDF_Page_SetWidth(page, 595.2f);
        HPDF_Page_SetHeight(page, 842);
        for (int i = 0; i < 40; ++i) HaruText(page, font, 10, 40, 800 - 18.5f * i, 0, LineText(p, i).c_str());
        HPDF_Page_SetLineWidth(page, 0.75f);
        // The writer's 0x996633 has the bytes 0x99, 0x66 and 0x33, which are 0.6, 0.4 and 0.2 of
        // 255; here they appear in reverse order.
        HPDF_Page_SetRGBStroke(page, 0.2f, 0.4f, 0.6f);
        for (int i = 0; i < 30; ++i) {
            // Each line is stroked on its own, giving 30 separate paths.
            HPDF_Page_MoveTo(page, 30 + i * 1.5f, 40 + i * 25.3f);
            HPDF_Page_LineTo(page, 560 - i * 2.25f, 45 + i * 25.3f);
            HPDF_Page_Stroke(page);
        }
        for (int i = 0; i < 12; ++i) {
            HPDF_Page_Rectangle(page, 20 + i * 45.5f, 20, 40.25f, 12.5f);
            HPDF_Page_Stroke(page);
        }
        // Bottom edge at 700; the writer's call gives 700 + 140 = 840 for the same picture.
        HPDF_Page_DrawImage(page, img, 450, 700, 61, 140);
    }
    const std::string part = target + ".part";
    HPDF_SaveToFile(pdf, part.c_str());
    HPDF_Free(pdf);
    Durably(part, target);
}

// ---- this writer's side ----

void SleepLogMovanta(const std::string& target) {
    pdf::clsPDFCreator w;
    w.Title("Sleep Log for Doe, John");
    // Per the page-tree test, scale mode 3 makes 1 unit 28.346 points, so the coordinates below
    // are in centimetres.
    w.ScaleMode(3);
    w.PaperSize(0);
    w.Margin(0);
    // Orientation 1 writes /Rotate 90 in the page tree, as the page-tree test expects.
    w.Orientation(1);
    std::string path = target;
    // InitPDFFile takes the path by non-const reference and may write back into it, hence the
    // copy.
    w.InitPDFFile(path);
    w.LoadFont("Fnt1", "Times New Roman", 1);
    w.LoadFont("Fnt2", "Arial", 2);
    w.LoadFont("Fnt3", "Courier New", 0);
    w.LoadFont("Fnt5", "Times New Roman", 0);
    w.LoadFontStandard("Fnt4", "Courier New", 3);
    w.LoadImgFromBMPFile("Img1", Space().sleeplog, 0);
    w.LoadImgFromBMPFile("Img2", Space().logo, 0);
    w.BeginPage();
    w.DrawImg("Img1", 3, 28.5, 17, 27);
    w.DrawImg("Img2", 1, 28, 2, 4.59f);
    // The final 90 matches the quarter turn libharu's side applies to the same texts.
    for (const auto& t : kHeader) w.DrawText(std::stof(t[0]), std::stof(t[1]), t[2], "Fnt1", 14, 0, 90);
    w.EndPage();
    w.ClosePDFFile();
}

void PagesMovanta(const std::string& target) {
    pdf::clsPDFCreator w;
    std::string path = target;
    // No scale mode is set, so coordinates are in points; the one-page test writes MoveTo(1, 2) as
    // "1 2 m".
    w.InitPDFFile(path);
    w.LoadFontStandard("F1", "Arial", 0);
    w.LoadImgFromBMPFile("Img1", Space().logo, 0);
    for (int p = 1; p <= kPages; ++p) {
        w.BeginPage();
        for (int i = 0; i < 40; ++i) w.DrawText(40, 800 - 18.5f * i, LineText(p, i), "F1", 10);
        w.SetLineWidth(0.75f);
        w.SetColorStroke(0x996633);
        for (int i = 0; i < 30; ++i) {
            w.MoveTo(30 + i * 1.5f, 40 + i * 25.3f);
            w.LineTo(560 - i * 2.25f, 45 + i * 25.3f, 1);
        }
        for (int i = 0; i < 12; ++i) w.Rectangle(20 + i * 45.5f, 20, 40.25f, 12.5f, 1);
        w.DrawImg("Img1", 450, 840, 61, 140);
        w.EndPage();
    }
    w.ClosePDFFile();
}

// Each iteration rewrites the target in full. The bytes counter is the size of the file written
// last.
template <void (*Write)(const std::string&)>
void Document(benchmark::State& state, const char* file) {
    const std::string target = Space().dir + "/" + file;
    for (auto _ : state) Write(target);
    state.counters["bytes"] = static_cast<double>(fs::file_size(target));
}

void BM_SleepLog_Movanta(benchmark::State& s) { Document<SleepLogMovanta>(s, "sleeplog-movanta.pdf"); }
void BM_SleepLog_Libharu(benchmark::State& s) { Document<SleepLogHaru>(s, "sleeplog-libharu.pdf"); }
void BM_Pages200_Movanta(benchmark::State& s) { Document<PagesMovanta>(s, "pages-movanta.pdf"); }
void BM_Pages200_Libharu(benchmark::State& s) { Document<PagesHaru>(s, "pages-libharu.pdf"); }

// Runs each benchmark seven times and reports only the aggregates; their medians feed the ratios
// printed in main.
BENCHMARK(BM_SleepLog_Movanta)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_SleepLog_Libharu)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_Pages200_Movanta)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);
BENCHMARK(BM_Pages200_Libharu)->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true);

// Keeps the medians while printing as usual.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    // Medians are keyed by function name, such as BM_SleepLog_Movanta, and adjusted to the
    // benchmark's time unit. Every run is then printed as the plain console reporter would.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.aggregate_name == "median") medians[r.run_name.function_name] = {r.GetAdjustedRealTime(), r.GetAdjustedCPUTime()};
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, std::pair<double, double>> medians;  // real, cpu
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Generates and writes the bitmaps here, so that work does not fall inside the first timed
    // iteration.
    Space();  // the pictures are made before anything is timed
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    bool slower = false;
    for (const char* doc : {"SleepLog", "Pages200"}) {
        const auto ours = reporter.medians.find(std::string("BM_") + doc + "_Movanta");
        const auto theirs = reporter.medians.find(std::string("BM_") + doc + "_Libharu");
        // A document whose pair was filtered out on the command line is skipped.
        if (ours == reporter.medians.end() || theirs == reporter.medians.end()) continue;
        // For example, 12 ms against 10 ms prints 1.20 and makes the exit code 1; the CPU ratio is
        // only printed.
        const double real = ours->second.first / theirs->second.first;
        const double cpu = ours->second.second / theirs->second.second;
        std::printf("ratio %s (this writer / libharu, medians): %.2f of the time, %.2f of the CPU time\n", doc, real, cpu);
        slower = slower || real > 1.0;
    }
    benchmark::Shutdown();
    return slower ? 1 : 0;
}
