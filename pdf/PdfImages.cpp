// Images: the bitmap reader, image objects and drawing them.
#include "pdf/PDFCreator.h"
#include "pdf/PdfFormat.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

namespace fs = std::filesystem;

namespace pdf {
namespace {

uint32_t U32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint8_t Gray(int red, int green, int blue) {
    // The weights add up to 1.03, so white comes out above 255.
    return static_cast<uint8_t>(std::min(255.0, std::nearbyint(0.33 * red + 0.59 * green + 0.11 * blue)));
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool ReadAt(std::FILE* f, uint64_t offset, uint64_t count, uint8_t* dest) {
    if (std::fseek(f, static_cast<long>(offset), SEEK_SET) != 0) return false;
    return std::fread(dest, 1, count, f) == count;
}

std::string Dec(int64_t v) { return std::to_string(v); }

}  // namespace

// Accepts only what it can read faithfully: uncompressed, bottom-up bitmaps of 1, 4, 8 or
// 24 bits whose information header has at least the 40 bytes of the classic one, with every
// part inside the file. Anything else is refused with false.
bool clsPDFCreator::ReadBMPFile(const std::string& FileName, int32_t ColorSpace, BmpImage& image) {
    std::error_code ec;
    const fs::file_status status = fs::status(FileName, ec);
    if (ec || !fs::is_regular_file(status)) return false;
    const uint64_t size = fs::file_size(FileName, ec);
    if (ec) return false;
    errno = 0;
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(FileName.c_str(), "rb"));
    if (!file) {
        const bool denied = errno == EACCES || errno == EPERM;
        throw PdfError(denied ? kErrPermission : kErrPathAccess, "cannot open " + FileName);
    }

    uint8_t header[54];
    if (size < sizeof header || !ReadAt(file.get(), 0, sizeof header, header)) return false;
    if (header[0] != 'B' || header[1] != 'M') return false;
    const uint32_t dataOffset = U32(header + 10);
    const uint32_t infoSize = U32(header + 14);
    const int32_t width = static_cast<int32_t>(U32(header + 18));
    const int32_t height = static_cast<int32_t>(U32(header + 22));
    const uint16_t bits = U16(header + 28);
    const uint32_t compression = U32(header + 30);
    const uint32_t coloursUsed = U32(header + 46);

    if (infoSize < 40 || 14ULL + infoSize > size) return false;
    if (width <= 0 || height <= 0) return false;  // height < 0 is a top-down bitmap
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24) return false;
    if (compression != 0) return false;
    const uint64_t paletteStart = 14ULL + infoSize;
    const uint64_t rowSize = (static_cast<uint64_t>(bits) * static_cast<uint64_t>(width) + 31) / 32 * 4;
    if (dataOffset < paletteStart || dataOffset > size) return false;
    if (static_cast<uint64_t>(height) > (size - dataOffset) / rowSize) return false;

    const bool colour = ColorSpace == 0;
    image.palette.clear();
    if (bits <= 8) {
        // The palette follows the header at its real size and may hold fewer entries than
        // the bits allow; the missing ones are black.
        const uint32_t entries = 1u << bits;
        const uint32_t used = coloursUsed ? coloursUsed : entries;
        if (used > entries || paletteStart + 4ULL * used > dataOffset) return false;
        std::vector<uint8_t> raw(4ULL * used);
        if (!ReadAt(file.get(), paletteStart, raw.size(), raw.data())) return false;
        image.palette.assign(static_cast<size_t>(entries) * (colour ? 3 : 1), 0);
        for (uint32_t i = 0; i < used; ++i) {
            const uint8_t blue = raw[4 * i], green = raw[4 * i + 1], red = raw[4 * i + 2];
            if (colour) {
                image.palette[3 * i] = red;
                image.palette[3 * i + 1] = green;
                image.palette[3 * i + 2] = blue;
            } else {
                image.palette[i] = Gray(red, green, blue);
            }
        }
    }

    // The pixel data is read once, into the buffer that becomes the image stream, and
    // turned into sample rows where it lies: each row's samples are no longer than the
    // file's row, so they always move towards the front, over bytes already used.
    std::vector<uint8_t>& data = image.samples;
    data.resize(rowSize * static_cast<uint64_t>(height));
    if (!ReadAt(file.get(), dataOffset, data.size(), data.data())) return false;

    const uint64_t w = static_cast<uint64_t>(width);
    uint8_t* out = data.data();
    if (bits <= 8) {
        const uint64_t keep = (w * bits + 7) / 8;
        for (int32_t row = 0; row < height; ++row, out += keep)
            std::memmove(out, data.data() + row * rowSize, keep);
    } else {
        for (int32_t row = 0; row < height; ++row) {
            const uint8_t* src = data.data() + row * rowSize;
            for (uint64_t x = 0; x < w; ++x, src += 3) {
                const uint8_t blue = src[0], green = src[1], red = src[2];
                if (colour) {
                    *out++ = red;
                    *out++ = green;
                    *out++ = blue;
                } else {
                    *out++ = Gray(red, green, blue);
                }
            }
        }
    }
    data.resize(static_cast<size_t>(out - data.data()));
    image.width = width;
    image.height = height;
    image.bits = static_cast<uint8_t>(bits);
    return true;
}

bool clsPDFCreator::LoadImgFromBMPFile(const std::string& Name, const std::string& FileName, int32_t ColorSpace) {
    RequireOpen("LoadImgFromBMPFile");
    RequireNewXObject(Name);
    BmpImage image;
    if (!ReadBMPFile(FileName, ColorSpace, image)) return false;
    WriteImage(Name, image.samples, image.palette, image.width, image.height, image.bits, ColorSpace);
    return true;
}

void clsPDFCreator::LoadImgFromArray(const std::string& Name, const std::vector<uint8_t>& ImgBuf,
                                     const std::vector<uint8_t>& ImgColor, int32_t ImgWidth, int32_t ImgHeight,
                                     uint8_t ImgBPP, int32_t ColorSpace) {
    RequireOpen("LoadImgFromArray");
    RequireNewXObject(Name);
    if (ImgBPP != 1 && ImgBPP != 4 && ImgBPP != 8 && ImgBPP != 24)
        throw PdfError(kErrInvalidCall, "images have 1, 4, 8 or 24 bits per pixel, not " + Dec(ImgBPP));
    if (ImgWidth <= 0 || ImgHeight <= 0) throw PdfError(kErrInvalidCall, "an image needs a width and a height");
    const bool colour = ColorSpace == 0;
    const bool indexed = ImgBPP <= 8;
    const uint64_t w = static_cast<uint64_t>(ImgWidth), h = static_cast<uint64_t>(ImgHeight);
    const uint64_t expected = indexed ? (w * ImgBPP + 7) / 8 * h : w * h * (colour ? 3 : 1);
    if (ImgBuf.size() != expected)
        throw PdfError(kErrInvalidCall, "the image has " + Dec(ImgBuf.size()) + " sample bytes, not " + Dec(expected));
    const uint64_t entries = 1ULL << (indexed ? ImgBPP : 0);
    if (indexed && ImgColor.size() != entries * (colour ? 3 : 1))
        throw PdfError(kErrInvalidCall, "the palette has " + Dec(ImgColor.size()) + " bytes, not " +
                                            Dec(entries * (colour ? 3 : 1)));
    WriteImage(Name, ImgBuf, ImgColor, ImgWidth, ImgHeight, ImgBPP, ColorSpace);
}

// Writes the image objects; the sample bytes go into the file as they are, without a copy.
void clsPDFCreator::WriteImage(const std::string& Name, const std::vector<uint8_t>& samples,
                               const std::vector<uint8_t>& palette, int32_t ImgWidth, int32_t ImgHeight, uint8_t ImgBPP,
                               int32_t ColorSpace) {
    const bool colour = ColorSpace == 0;
    const bool indexed = ImgBPP <= 8;
    const uint64_t entries = 1ULL << (indexed ? ImgBPP : 0);
    ReserveObjects(indexed ? 3 : 2);

    // The stream data: the bytes themselves, or their ASCII85 text (kept in encoded).
    std::string encoded;
    auto data = [&](const std::vector<uint8_t>& bytes) {
        std::string_view raw(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (!encodeASCII85_) return raw;
        encoded = ASCII85Encode(raw);
        return std::string_view(encoded);
    };
    const std::string cs = colour ? "DeviceRGB" : "DeviceGray";
    WriteScope scope(*this);
    const int a = BeginObj(0);
    std::string head = "<<\r/Type /XObject\r/Subtype /Image\r/Name /" + Name + "\r/Width " + Dec(ImgWidth) +
                       "\r/Height " + Dec(ImgHeight);
    if (encodeASCII85_) head += "\r/Filter /ASCII85Decode";
    WriteLine(head);
    if (indexed)
        WriteLine("/BitsPerComponent " + Dec(ImgBPP) + "\r/ColorSpace [/Indexed /" + cs + " " + Dec(entries - 1) + " " +
                  Dec(a + 2) + " 0 R]\r/Length " + Dec(a + 1) + " 0 R");
    else
        WriteLine("/BitsPerComponent 8\r/ColorSpace /" + cs + "\r/Length " + Dec(a + 1) + " 0 R");
    // The length counts every byte of the stream data, the "~>" of ASCII85 included.
    const std::string_view stream = data(samples);
    const uint64_t length = stream.size();
    Write(">>\rstream\r\n");
    Write(stream);
    WriteLine("\rendstream");
    EndObj();
    imageList_ += "/" + Name + " " + Dec(a) + " 0 R \r";
    imageNames_.insert(Name);
    xobjectNames_.insert(Name);
    BeginObj(0);
    WriteLine(Dec(static_cast<int64_t>(length)));
    EndObj();
    if (indexed) {
        const std::string_view colours = data(palette);
        BeginObj(0);
        Write(std::string("<<") + (encodeASCII85_ ? "/Filter /ASCII85Decode\r" : "") + "/Length " +
              Dec(static_cast<int64_t>(colours.size())) + " >>\rstream\r\n");
        Write(colours);
        WriteLine("\rendstream");
        EndObj();
    }
}

void clsPDFCreator::DrawImg(const std::string& Name, float DestX, float DestY, float ImgWidth, float ImgHeight) {
    RequireStream("DrawImg");
    if (!imageNames_.count(Name)) throw PdfError(kErrInvalidCall, "no image \"" + Name + "\" is loaded");
    // The height is written negated as one number, so that a negative height cannot give "--".
    WriteLine("q\r" + P(ImgWidth) + " " + " 0 0 " + FormatNum(-ToPoints(ImgHeight)) + " " + P(DestX) + " " + P(DestY) +
              " cm\r/" + Name + " Do\rQ");
}

}  // namespace pdf
