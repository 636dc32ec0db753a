#pragma once
// clsPDFCreator: writes one PDF 1.3 document straight into a file, front to back.
//
// The document goes to a temporary file beside the target and replaces the target only
// when ClosePDFFile has written it whole; a document that fails or is never closed is
// removed, so a half-written file never shows up under the target's name.
//
// Every failure is a PdfError. A failure found before anything was written (a call out of
// order, a bad name or argument, a font style out of range, a number out of range) leaves
// the document as it was; a failure after a part of the call was written ends the
// document: its file is closed and removed, and only a new InitPDFFile starts again.
//
// Texts are byte strings in Windows-1252, which the fonts' WinAnsi encoding reads; numbers
// are written with "." whatever the locale.
#include "pdf/FontMetrics.h"
#include "pdf/PdfError.h"
#include "platform/FileWrite.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace pdf {

class clsPDFCreator {
public:
    clsPDFCreator();
    ~clsPDFCreator();
    clsPDFCreator(const clsPDFCreator&) = delete;
    clsPDFCreator& operator=(const clsPDFCreator&) = delete;

    // Settings.
    void EncodeASCII85(bool vData) { encodeASCII85_ = vData; }
    void Margin(float vData) { margin_ = ToPoints(vData); }
    void PaperWidth(float vData);
    void PaperHeight(float vData);
    int16_t Pages() const { return pageCount_; }
    void ScaleMode(int New_ScaleMode) { scaleMode_ = New_ScaleMode; }
    void PaperSize(int New_PaperSize);
    void Orientation(int NewOrientation) { orientation_ = NewOrientation; }
    void Title(const std::string& New_Title) { title_ = New_Title; }

    // Folder of generated file names; the running program's folder unless set.
    void ProgramFolder(const std::string& folder) { programFolder_ = folder; }
    // Tests fix the local time and the random digit used by InitPDFFile.
    void SetClockForTesting(std::function<std::tm()> now, std::function<int()> randomDigit);

    // Document and pages. An empty strFileName is replaced by a generated path.
    void InitPDFFile(std::string& strFileName);
    void ClosePDFFile();
    int16_t BeginPage();
    void EndPage();

    // Text state and text.
    void SetWordSpacing(float W);
    void SetCharSpacing(float W);
    void SetTextHorizontalScaling(float W);
    void SetTextRenderingMode(float W);
    void DrawText(float x, float y, const std::string& strTemp, const std::string& FontName, float Fontsize,
                  int32_t Align = 0, float Rotate = 0);

    // Colours and line style.
    void SetColorStroke(int32_t rgb);
    void SetColorFill(int32_t rgb);
    void SetDash(float dash_on, float dash_off);
    void SetLineWidth(float W);
    void SetLineCap(int16_t W);
    void SetLineJoin(int16_t W);
    void SetMiterLimit(float W);

    // Paths. Options: 1 stroke, 2 close, 4 fill.
    void MoveTo(float x, float y);
    void LineTo(float x, float y, int32_t Options = 0);
    void Rectangle(float x, float y, float xdim, float ydim, int32_t Options = 0, float Ray = 0);
    void Curve(float X1, float Y1, float X2, float Y2, float X3, float Y3, int32_t Options = 0);
    void DrawCircle(float x, float y, float Ray, int32_t Options = 0);
    // Quality is the step in degrees; a step of 0, one that is not a number and one too
    // small to move the angle are refused.
    void Arc(float x, float y, float Ray, float StartAngle, float EndAngle, float Ratio, bool Pie, float Rotate,
             float Quality, int32_t Options = 0);

    // Images. ColorSpace 0 is RGB, any other value gray.
    bool LoadImgFromBMPFile(const std::string& Name, const std::string& FileName, int32_t ColorSpace = 0);
    void LoadImgFromArray(const std::string& Name, const std::vector<uint8_t>& ImgBuf,
                          const std::vector<uint8_t>& ImgColor, int32_t ImgWidth, int32_t ImgHeight, uint8_t ImgBPP,
                          int32_t ColorSpace = 0);
    void DrawImg(const std::string& Name, float DestX, float DestY, float ImgWidth, float ImgHeight);

    // Fonts. Options: 0 regular, 1 bold, 2 italic, 3 bold italic.
    void LoadFontStandard(const std::string& Name, const std::string& BaseFont, int32_t Options = 0);
    void LoadFont(const std::string& Name, const std::string& BaseFont, int32_t Options = 0);

    // Reusable page objects. Options choose the pages painted automatically.
    void StartObject(const std::string& Name, int32_t Options = 0);
    void EndObject();
    void DrawObject(const std::string& Name);

    // Width of a text in a font loaded with LoadFont, in user units (0 for other fonts).
    float Length(const std::string& Phrase, const std::string& FontName, float Fontsize) const;

private:
    enum class State { kNew, kOpen, kPage, kForm, kClosed };
    struct PageObject {
        std::string Name;
        int32_t Options;
    };
    struct BmpImage {
        std::vector<uint8_t> samples, palette;
        int32_t width = 0, height = 0;
        uint8_t bits = 0;
    };
    // Ends the document when a call fails after a part of it went into the file: what is
    // there can no longer become a sound document.
    class WriteScope {
    public:
        explicit WriteScope(clsPDFCreator& w)
            : w_(w), start_(w.offset_), exceptions_(std::uncaught_exceptions()) {}
        ~WriteScope() {
            if (std::uncaught_exceptions() > exceptions_ && w_.offset_ != start_) w_.Discard();
        }

    private:
        clsPDFCreator& w_;
        uint64_t start_;
        int exceptions_;
    };

    void ResetDocument();
    void Discard() noexcept;
    void Write(std::string_view text);
    void WriteLine(std::string_view text);
    void EndObj() { WriteLine("endobj"); }
    int BeginObj(int n);
    void ReserveObjects(int count) const;
    void EndStream();
    void DrawPageObjects();
    void PaintPath(int32_t Options);
    std::string Colour(int32_t rgb, const char* colourOp, const char* grayOp) const;

    void RequireOpen(const char* call) const;
    void RequireStream(const char* call) const;
    static void RequireName(const std::string& name, const char* what);
    // Resource names are keys of one dictionary each: a second use would make them ambiguous.
    void RequireNewFont(const std::string& name) const;
    void RequireNewXObject(const std::string& name) const;

    float ToPoints(float value) const;
    float FromPoints(float value) const;
    std::string P(float value) const;  // a length in user units, written in points

    static bool ReadBMPFile(const std::string& FileName, int32_t ColorSpace, BmpImage& image);
    void WriteImage(const std::string& Name, const std::vector<uint8_t>& samples, const std::vector<uint8_t>& palette,
                    int32_t ImgWidth, int32_t ImgHeight, uint8_t ImgBPP, int32_t ColorSpace);

    // Settings.
    std::string title_ = "(senza titolo)";
    int scaleMode_ = 0;
    float paperWidth_ = 595.2f, paperHeight_ = 842.0f;
    int orientation_ = 0;
    float margin_ = 0;
    bool encodeASCII85_ = false;
    std::string programFolder_;
    std::function<std::tm()> now_;
    std::function<int()> randomDigit_;

    // The document.
    State state_ = State::kNew;
    platform::AtomicFile file_;  // the document grows here until the close puts it in place
    std::string path_;
    uint64_t offset_ = 0;
    int highest_ = 0;
    std::vector<uint64_t> xref_;  // entry k - 1 is object k's offset
    int16_t pageCount_ = 0;
    std::string pageList_, fontList_, imageList_, formList_;
    uint64_t streamStart_ = 0;
    float charSpacing_ = 0, wordSpacing_ = 0, horizontalScaling_ = 100;
    std::vector<PageObject> pageObjects_;
    std::string recordingObject_;
    std::vector<std::pair<std::string, FontMetrics>> measuredFonts_;  // names upper-cased
    std::set<std::string> fontNames_, imageNames_, xobjectNames_;
};

}  // namespace pdf
