/*
 * Prints a sleep log. It reads the user's fields from the main window and lays them out as text on
 * one landscape A4 PDF page with two bitmaps. It writes the file to a private temporary folder and
 * opens it in the system's viewer. PrintSleepLog runs the whole path. WriteSleepLog keeps a step
 * number current, so any failure is shown in a message box as an error report naming the
 * procedure, the form and the last step reached.
 */
#include "exchange/SleepLog.h"

#include <algorithm>
#include <memory>

#include "account/LoginState.h"
#include "common/Error.h"
#include "common/Utils.h"
#include "runstate/MainState.h"
#include "pdf/PDFCreator.h"
#include "platform/Dialogs.h"
#include "platform/PathText.h"
#include "platform/ProgramFolder.h"
#include "platform/Shell.h"

namespace exchange {
namespace {

constexpr const char* kProcedure = "cmdSleepLog_Click";
constexpr const char* kObject = "Form frmDeviceCommunication";

// The unit labels' captions, every "." taken out ("lbs." prints as "lbs").
std::string Unit(const char* caption) {
    std::string u = caption;
    u.erase(std::remove(u.begin(), u.end(), '.'), u.end());
    return u;
}

// One bitmap for the page: its name in the document, its file in the program folder, its place and
// size in centimetres, and the step numbers reported if loading or drawing it fails.
struct Picture {
    const char* name;
    const char* file;
    float x, y, width, height;
    int loadLine, drawLine;
};
// Both are stored turned a quarter turn counter-clockwise: the page turns them upright.
constexpr Picture kPictures[] = {
    {"Img1", "sleeplog.bmp", 3, 28.5f, 17, 27, 150, 180},
    {"Img2", "logo.bmp", 1, 28, 2, 4.59f, 160, 190},
};

// Errors of the PDF writer keep their own number and description; every other exception goes
// through ToVbError.
std::string Report(const std::exception& e, int line) {
    if (const auto* pdfError = dynamic_cast<const pdf::PdfError*>(&e))
        return ErrorReport(pdfError->Number(), pdfError->Description(), kProcedure, kObject, line);
    return ErrorReport(ToVbError(e), kProcedure, kObject, line);
}

}  // namespace

SleepLogFields SleepLogFieldsOf(const MainWindowPort& main) {
    SleepLogFields f;
    f.userList = main.UserNameText();
    f.firstName = main.FirstNameText();
    f.lastName = main.LastNameText();
    f.dateOfBirth = main.DateOfBirthText();
    f.male = main.MaleSelected();
    f.height = main.HeightText();
    f.weight = main.WeightText();
    // Unit index 1 means metric; any other index prints inches and pounds.
    f.metric = main.UnitIndex() == 1;
    f.useHipaa = gUseHipaa;
    f.hipaaID = main.HipaaIDText();
    f.serialNumber = main.SerialNumberText();
    return f;
}

// Each item carries its position, its text and the step number reported if drawing it fails; the
// HIPAA line is added only when HIPAA IDs are in use.
std::vector<SleepLogItem> SleepLogItems(const SleepLogFields& f) {
    std::vector<SleepLogItem> items = {
        {1.5f, 1.8f, "Name: " + f.firstName + " " + f.lastName, 200},
        {1.5f, 7, "DOB: " + f.dateOfBirth, 210},
        {1.5f, 12, std::string("Sex: ") + (f.male ? "M" : "F"), 220},
    };
    if (f.useHipaa) items.push_back({1.5f, 16.5f, "HIPAA ID: " + f.hipaaID, 240});
    items.push_back({2.5f, 1.8f, "Height: " + f.height + " " + Unit(f.metric ? "cm" : "in."), 260});
    items.push_back({2.5f, 7, "Weight: " + f.weight + " " + Unit(f.metric ? "kg" : "lbs."), 270});
    items.push_back({2.5f, 12, f.serialNumber, 280});
    return items;
}

std::string SleepLogPath() {
    const std::string folder = modFunc::PrivateTempFolder();
    // An empty result tells the caller there is no folder to write to.
    return folder.empty() ? std::string() : folder + "/sleeplogtemp.pdf";
}

// Returns the paths of pictures that could not be loaded; `line` is set before each step so that
// the caller's report names the step that threw.
std::vector<std::string> WriteSleepLog(const std::string& path, const SleepLogFields& fields,
                                       const std::string& programFolder, int& line) {
    line = 30;
    // A failure ends the writer with the document: its file never stays open or half written.
    auto writer = std::make_unique<pdf::clsPDFCreator>();
    line = 40;
    writer->Title("Sleep Log for " + fields.userList);
    line = 50;
    writer->ScaleMode(3);  // centimetres
    line = 60;
    writer->PaperSize(0);  // A4
    line = 70;
    writer->Margin(0);
    line = 80;
    writer->Orientation(1);  // landscape
    line = 90;
    std::string file = path;
    writer->InitPDFFile(file);
    line = 100;
    writer->LoadFont("Fnt1", "Times New Roman", 1);
    line = 110;
    writer->LoadFont("Fnt2", "Arial", 2);
    line = 120;
    writer->LoadFont("Fnt3", "Courier New", 0);
    line = 130;
    writer->LoadFont("Fnt5", "Times New Roman", 0);
    line = 140;
    writer->LoadFontStandard("Fnt4", "Courier New", 3);
    std::vector<std::string> missing;
    bool loaded[2] = {false, false};
    // A picture that fails to load does not stop the page: its path is collected for the caller's
    // warning and the picture is left out when drawing.
    for (int i = 0; i < 2; ++i) {
        line = kPictures[i].loadLine;
        const std::string picture = programFolder + "/" + kPictures[i].file;
        loaded[i] = writer->LoadImgFromBMPFile(kPictures[i].name, picture, 0);
        if (!loaded[i]) missing.push_back(picture);
    }
    line = 170;
    writer->BeginPage();
    for (int i = 0; i < 2; ++i) {
        line = kPictures[i].drawLine;
        const Picture& p = kPictures[i];
        if (loaded[i]) writer->DrawImg(p.name, p.x, p.y, p.width, p.height);
    }
    for (const SleepLogItem& item : SleepLogItems(fields)) {
        line = item.line;
        // All items share one font, size and angle; only their position and text vary.
        writer->DrawText(item.x, item.y, item.text, "Fnt1", 14, 0, 90);
    }
    line = 290;
    writer->EndPage();
    line = 300;
    writer->ClosePDFFile();
    line = 310;
    writer.reset();
    return missing;
}

void PrintSleepLog(const MainWindowPort* main) {
    int line = 0;
    try {
        line = 20;
        const std::string path = SleepLogPath();
        if (path.empty())
            RaiseError(vbErrPathNotFound, "", "No private temporary folder for the sleep log");
        // Without a main window every field stays empty, yet the page is still written.
        const SleepLogFields fields = main ? SleepLogFieldsOf(*main) : SleepLogFields{};
        const std::vector<std::string> missing = WriteSleepLog(path, fields, platform::AppPath(), line);
        // Missing pictures only produce a warning; the written log is still opened.
        if (!missing.empty()) {
            std::string text = "The sleep log was written without these pictures, which are missing or are no bitmaps:";
            for (const std::string& m : missing) text += "\r\n" + m;
            platform::MsgBox(text, platform::vbExclamation, platform::AppTitle());
        }
        line = 320;
        if (!platform::Shell().Open(path))
            RaiseError(vbErrFileNotFound, "", "No viewer could be started for " + platform::QuotePath(path));
    } catch (const std::exception& e) {
        // `line` holds the last step reached, including steps set inside WriteSleepLog, because it
        // is passed by reference.
        platform::MsgBox(Report(e, line), platform::vbOKOnly, platform::AppTitle());
    }
}

}  // namespace exchange
