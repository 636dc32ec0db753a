#include "exchange/RecordingUpload.h"

#include <QFile>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "account/Calibration.h"
#include "account/Upload.h"
#include "common/Error.h"
#include "common/HexCodec.h"
#include "common/Log.h"
#include "device/AtomicFile.h"
#include "device/DataFile.h"
#include "exchange/EpochLine.h"
#include "runstate/MainState.h"
#include "platform/Cp1252.h"
#include "platform/Locale.h"
#include "platform/PathText.h"
#include "platform/ProgramFolder.h"
#include "platform/Time.h"

namespace exchange {

namespace {

constexpr const char* kObject = "Form frmDeviceCommunication";

void Show(const UploadView& v, const std::string& text) {
    if (v.status) v.status(text);
}
void Yield(const UploadView& v) {
    if (v.yield) v.yield();
    else platform::DoEvents();
}
void ProgressMax(const UploadView& v, long n) {
    if (v.progressMax) v.progressMax(n);
}
void ProgressValue(const UploadView& v, long n) {
    if (v.progressValue) v.progressValue(n);
}

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

// Header texts go to the service as they stand; the reader's rules leave letters alone,
// so a control character here means a file not written by this program.
void CheckHeaderTexts(const DataFileHeader& h) {
    for (const std::string* t : {&h.serialNumber, &h.startTime, &h.startDate, &h.epochPeriod, &h.downloadTime,
                                 &h.downloadDate, &h.memoryAddress, &h.voltageText})
        for (unsigned char c : *t)
            if (c < 0x20 || c == 0x7F)
                RaiseError(vbErrTypeMismatch, "ReadDataFileHeader",
                           "Type mismatch: the data file's header holds a control character");
}

// The six epoch values an upload uses, from the records in file order.
struct EpochArrays {
    std::vector<int32_t> counts, steps, heartRate, secondCount, secondSteps;
    std::vector<double> light;
    size_t size() const { return counts.size(); }
    // An epoch without any value adds no line.
    bool Empty(size_t k) const {
        return !counts[k] && !steps[k] && !heartRate[k] && !secondCount[k] && !secondSteps[k] && light[k] == 0;
    }
};

// One epoch's line values before the heart-rate raise: both energies and distances.
EpochLineValues ValuesOf(const EpochArrays& a, size_t k, const VbDate& t, const BodyData& body, double basal) {
    EpochLineValues v;
    v.when = t;
    v.counts = a.counts[k];
    v.steps = a.steps[k];
    v.secondCount = a.secondCount[k];
    v.secondSteps = a.secondSteps[k];
    v.heartRate = a.heartRate[k];
    v.light = a.light[k];
    v.firstEnergy = EnergyPerMinute(v.counts, body);
    v.secondEnergy = SecondEnergy(v.secondCount, v.counts, v.firstEnergy, body);
    v.firstDistance = modFunc::GetFeetPerMinute(v.steps);
    v.secondDistance = v.secondSteps != v.steps ? modFunc::GetFeetPerMinute(v.secondSteps) : v.firstDistance;
    v.basalEnergy = basal;
    return v;
}

EpochArrays SplitRecords(const std::vector<std::vector<int32_t>>& records, int16_t mode, int32_t kind) {
    EpochArrays a;
    const size_t n = records.size();
    a.counts.assign(n, 0);
    a.steps.assign(n, 0);
    a.heartRate.assign(n, 0);
    a.secondCount.assign(n, 0);
    a.secondSteps.assign(n, 0);
    a.light.assign(n, 0);
    for (size_t e = 0; e < n; ++e) {
        const auto& r = records[e];
        size_t i = 0;
        auto next = [&]() { return i < r.size() ? r[i++] : 0; };
        a.counts[e] = next();
        if (mode & 4) next();  // second axis
        if (mode & 8) next();  // third axis
        if (mode & 1) a.steps[e] = next();
        if (mode & 2) a.heartRate[e] = next();
        if (kind == 2) {
            a.secondCount[e] = next();
            a.secondSteps[e] = next();
        }
        if (mode & 16) a.light[e] = next();
    }
    return a;
}

Session SessionOf(const std::string& token) {
    Session s;
    s.SessionToken = token;
    s.Valid = true;
    return s;
}

// The data file's start as a local date and time.
VbDate HeaderStart(const DataFileHeader& h) { return ReadFileDate(h.startDate) + ReadFileTime(h.startTime); }

// "Mode = " and its value: the last two characters of line 9, trimmed.
std::string ModeText(const std::vector<std::string>& lines) {
    const std::string& l9 = lines[8];
    return Trim(l9.size() >= 2 ? l9.substr(l9.size() - 2) : l9);
}

// The download record, as both uploads create it.
int32_t CreateDownloadRecord(const std::string& token, int32_t userId, const DataFileHeader& h,
                             const std::vector<std::string>& lines, const VbDate& t0) {
    std::string downloadTime = h.downloadTime;
    for (char& c : downloadTime)
        if (c == '.') c = ':';
    const std::string dateDownloaded = EpochDateText(ReadFileDate(h.downloadDate)) + " " + downloadTime;
    std::string battery = SingleText(static_cast<float>(h.voltage));
    const std::string sep = platform::DecimalSeparator();
    if (auto dot = battery.find('.'); dot != std::string::npos && !sep.empty()) battery.replace(dot, 1, sep);
    return Download::CreateDownload(token, h.serialNumber, userId, dateDownloaded, 0, EpochDateText(t0),
                                    h.epochPeriod, h.memoryAddress, battery, ModeText(lines), "other");
}

// Keeps the days of the uploaded epochs: the first line of an upload starts afresh.
class UploadedDays {
public:
    void Add(const VbDate& t) {
        const std::string day = EpochDateText(t);
        if (!started_) {
            gUploadedDates.clear();
            started_ = true;
        } else if (!gUploadedDates.empty() && gUploadedDates.back() == day) {
            return;
        }
        gUploadedDates.push_back(day);
    }

private:
    bool started_ = false;
};

// A workout entry as the download leaves it: hex digits of a device second count.
bool WholeHexEntry(const std::string& s) {
    if (s.empty() || s.size() > 8) return false;
    for (char c : s)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

std::string Two(int n) {
    char b[8];
    std::snprintf(b, sizeof b, "%d", n);
    return b;
}

// Minutes since the date serial's day 0, to the nearest minute.
long long WholeMinute(const VbDate& t) { return std::llround(t.Serial() * 1440.0); }

// The failure as the outcome carries it.
void Fail(UploadOutcome& out, const VbError& e, const char* procedure, int line) {
    out.ok = false;
    out.errorDescription = e.Description();
    out.errorReport = ErrorReport(e, procedure, kObject, line);
}

// The batch loop both uploads share: one line per epoch that passes `take`, sent 500
// epochs to a request; the request holding the last epoch always goes out.
template <class LineOf>
void SendEpochs(const std::string& token, int32_t downloadId, size_t n, const UploadView& view, UploadOutcome& out,
                LineOf&& lineOf) {
    const std::string total = std::to_string(n);
    UploadedDays days;
    std::string text;
    for (size_t k = 0; k < n; ++k) {
        Show(view, "Uploading data...(" + std::to_string(k + 1) + " of " + total + ")");
        ProgressValue(view, static_cast<long>(k));
        if (k > 3919) Yield(view);
        VbDate when;
        if (lineOf(k, text, when)) {
            days.Add(when);
            out.dataUploaded = true;
            ++out.linesSent;
        }
        if ((k + 1) % kEpochsPerBatch == 0 || k + 1 == n) {
            Download::UploadData(token, downloadId, text);
            ++out.batches;
            text.clear();
            Yield(view);
        }
        ProgressValue(view, static_cast<long>(k));
    }
}

}  // namespace

VbDate ReadFileDate(const std::string& text) {
    const std::string t = Trim(text);
    QDate d;
    if (!gShortDateFormat.empty())
        d = platform::CurrentLocale().toDate(platform::FromCp1252(t), platform::WindowsToQtPattern(gShortDateFormat));
    if (!d.isValid()) d = platform::ParseShortDate(t);
    if (!d.isValid()) d = QDate::fromString(QString::fromStdString(t), "M/d/yyyy");
    if (!d.isValid())
        RaiseError(vbErrTypeMismatch, "ReadFileDate", "Type mismatch: \"" + t + "\" in the data file is not a date");
    return VbDate::FromQDate(d);
}

VbDate ReadFileTime(const std::string& text) {
    std::string t = Trim(text);
    for (char& c : t)
        if (c == '.') c = ':';
    int part[3] = {0, 0, 0};
    int parts = 0;
    size_t i = 0;
    bool ok = !t.empty();
    while (ok && i < t.size() && parts < 3) {
        size_t j = i;
        int v = 0;
        while (j < t.size() && std::isdigit(static_cast<unsigned char>(t[j])) && j - i < 2) v = v * 10 + (t[j++] - '0');
        if (j == i) {
            ok = false;
            break;
        }
        part[parts++] = v;
        i = j;
        if (i < t.size()) {
            if (t[i] != ':') ok = false;
            ++i;
        }
    }
    if (!ok || parts < 2 || i < t.size() || part[0] > 23 || part[1] > 59 || part[2] > 59)
        RaiseError(vbErrTypeMismatch, "ReadFileTime", "Type mismatch: \"" + t + "\" in the data file is not a time");
    return VbDate::TimeSerial(part[0], part[1], part[2]);
}

std::string NamedCopyFileName(const std::string& lastName, const std::string& firstName, const QDateTime& when) {
    const QDate d = when.date();
    std::string time = platform::ToCp1252(platform::CurrentLocale().toString(
        when.time(), platform::WindowsToQtPattern(platform::TimePattern())));
    std::string t;
    for (char c : time) {
        if (c == ':') t += '.';
        else if (c != ' ') t += c;
    }
    // The name fields are code-page text, a file name is the file system's (UTF-8): Qt
    // lists no other name, so a copy named in code-page bytes could not be chosen again.
    // Control characters and the path separators are left out.
    auto fileText = [](const std::string& codePage) {
        QString name;
        for (QChar c : platform::FromCp1252(codePage))
            if (c.category() != QChar::Other_Control && c != u'/' && c != u'\\') name += c;
        return platform::PathFromQt(name);
    };
    std::string stem = fileText(lastName + ", " + firstName);
    const std::string tail =
        fileText(" - " + Two(d.month()) + "-" + Two(d.day()) + "-" + Two(d.year()) + " " + t + ".dat");
    // File names of up to 255 bytes; the user's name gives way, the moment stays, and the
    // cut falls between two letters, never inside one.
    if (stem.size() + tail.size() > 255) {
        size_t keep = tail.size() < 255 ? 255 - tail.size() : 0;
        while (keep > 0 && (static_cast<unsigned char>(stem[keep]) & 0xC0) == 0x80) --keep;
        stem.resize(keep);
    }
    return stem + tail;
}

UploadOutcome UploadRecording(const RecordingUploadRequest& rq, const UploadView& view) {
    UploadOutcome out;
    int line = 0;
    try {
        line = 10;
        const std::string text = ReadDataFileText(rq.dataFile, "SendDataToWebsite");
        const std::vector<std::string> lines = SplitDataFileLines(text);
        // Named copy of the recordings of types 1, 3 and 4: the working file is replaced
        // by the next download.
        line = 20;
        if (rq.deviceType == 1 || rq.deviceType == 3 || rq.deviceType == 4) {
            const std::string name = NamedCopyFileName(rq.lastName, rq.firstName, platform::Now());
            const std::string folder = platform::ProgramFilesFolder();
            const std::string path = folder + "/" + name;
            AtomicTextFile copy(path);
            if (!copy.Open())
                RaiseError(vbErrPathAccess, "SendDataToWebsite",
                           "Path/File access error: cannot write " + platform::QuotePath(path));
            copy.Write(text);
            copy.Commit();
            out.namedCopy = path;
        }
        line = 30;
        const DataFileHeader h = ReadDataFileHeader(lines);
        CheckHeaderTexts(h);
        if (rq.deviceType == 2 && !h.hasFirstStart)
            RaiseError(vbErrTypeMismatch, "SendDataToWebsite",
                       "Type mismatch: the data file has no first start line for this device");
        const CalibrationValues before = rq.calibration;
        out.windowRatio = before.ratio;
        out.windowBaseline = before.baselineHR;
        out.windowMaxAct = before.maxAct;
        line = 40;
        const auto records = ReadDataFileRecords(lines, h, rq.deviceType);
        const EpochArrays a = SplitRecords(records, h.dataMode, rq.deviceType);
        const size_t n = a.size();
        out.epochs = static_cast<int>(n);
        Yield(view);
        // Epoch times: every check that can refuse the file comes before the first request.
        const int32_t firstStart = rq.deviceType == 2 ? h.firstStart : rq.firstStart;
        const VbDate start = HeaderStart(h);
        const VbDate t0 = start.AddSeconds(60 * RecordMinuteOffset(firstStart, 0));

        line = 50;
        if (h.dataMode & 2) {
            const CalibrationResult r =
                ComputeCalibration(a.counts, a.heartRate, rq.body, before, out.windowRatio, out.windowBaseline);
            Yield(view);
            if (r.workSet) {
                gAvgWorkHR = r.avgWorkHR;
                gAvgWorkCalories = r.avgWorkCalories;
            }
            if (r.send) {
                out.windowBaseline = r.baselineHR;
                out.windowRatio = r.ratio;
                if (r.ratioKept)
                    modFunc::WriteLog("Heart-rate energy calibration: the previous ratio is kept, " + r.note);
                const CalibrationRecord c = MakeCalibrationRecord(r, before);
                HREESlope::CreateHREESlope(rq.token, rq.userId, c.ratio, c.baselineHR, c.avgWorkHR,
                                           c.avgWorkCalories, c.lowHR, c.lowAct, c.midHR, c.midAct, c.maxAct);
            }
        }
        line = 60;
        Show(view, "Uploading data...");
        const VbDate lastEpoch = EPOCH::LastEpoch(SessionOf(rq.token), rq.userId);
        line = 70;
        out.downloadId = CreateDownloadRecord(rq.token, rq.userId, h, lines, t0);
        const double basal = BasalEnergyPerMinute(rq.body);
        Yield(view);

        line = 80;
        std::vector<WorkoutSpan> kept;
        const size_t pairs = std::min(rq.workoutStarts.size(), rq.workoutStops.size());
        if (rq.workoutStarts.size() != rq.workoutStops.size())
            modFunc::WriteLog("Upload: " + std::to_string(rq.workoutStarts.size()) + " workout starts and " +
                              std::to_string(rq.workoutStops.size()) + " stops; only whole pairs are taken");
        for (size_t k = 0; k < pairs; ++k) {
            const std::string& s = rq.workoutStarts[k];
            const std::string& f = rq.workoutStops[k];
            if (!WholeHexEntry(s) || !WholeHexEntry(f)) {
                modFunc::WriteLog("Upload: workout " + std::to_string(k) + " is incomplete and is not taken");
                continue;
            }
            const long long sv = static_cast<uint32_t>(modFunc::HexToLong(s));
            const long long fv = static_cast<uint32_t>(modFunc::HexToLong(f));
            if (fv - sv <= 120) continue;
            WorkoutSpan w{start.AddSeconds(sv - firstStart), start.AddSeconds(fv - firstStart)};
            kept.push_back(w);
            if (lastEpoch < w.start) Workout::CreateWorkout(rq.token, out.downloadId, w.start, w.stop);
        }

        line = 90;
        Show(view, "Uploading data...(0 of " + std::to_string(n) + ")");
        out.dataUploaded = false;
        Yield(view);
        ProgressMax(view, n > 1 ? static_cast<long>(n - 1) : 1);
        // What the service holds up to its last epoch is not sent again, and nothing after
        // it is left out: whole minutes compared, so that no minute passes twice.
        const long long lastMinute = WholeMinute(lastEpoch);
        long long lastRecorded = 0;  // the minute of the recording's last non-empty epoch
        SendEpochs(rq.token, out.downloadId, n, view, out, [&](size_t k, std::string& text, VbDate& t) {
            t = t0.AddSeconds(60 * static_cast<long long>(k));
            if (a.Empty(k)) return false;
            ++out.nonEmptyEpochs;
            lastRecorded = WholeMinute(t);
            if (lastRecorded <= lastMinute) return false;
            EpochLineValues v = ValuesOf(a, k, t, rq.body, basal);
            if (!kept.empty())
                v.secondEnergy = RaiseByHeartRate(v.secondEnergy, v.heartRate, v.secondCount,
                                                  IsTimeInWorkout(t, kept), before);
            if (v.secondEnergy > v.firstEnergy) v.firstEnergy = v.secondEnergy;
            text += EpochLine(v);
            return true;
        });
        // Nothing sent although the recording has data: unless the service's last epoch is
        // the recording's own last one (an earlier upload of it got that far), the service
        // holds later data from elsewhere and this recording is not on it.
        out.lastEpoch = lastEpoch;
        out.nothingNew = out.nonEmptyEpochs > 0 && out.linesSent == 0 && lastRecorded != lastMinute;
        line = 100;
        Download::UploadFinished(rq.token, out.downloadId);

        line = 110;
        HREESlope reload;
        reload.LoadHREESlope(SessionOf(rq.token), rq.userId);
        CalibrationValues reloaded;  // without a stored record: the defaults
        if (reload.Valid) {
            reloaded.avgWorkHR = reload.AvgWorkHR;
            reloaded.avgWorkCalories = reload.AvgWorkCalories;
            reloaded.lowHR = reload.lowHR;
            reloaded.lowAct = reload.LowAct;
            reloaded.midHR = reload.MidHR;
            reloaded.midAct = reload.MidAct;
            reloaded.maxAct = reload.MaxAct;
        }
        // The ratio and baseline of this upload, not the reloaded ones: they are what the
        // calibration write puts on the device.
        reloaded.ratio = out.windowRatio;
        reloaded.baselineHR = out.windowBaseline;
        StoreCalibration(reloaded);
        out.ok = true;
    } catch (const std::exception& e) {
        Fail(out, ToVbError(e), "SendDataToWebsite", line);
    }
    return out;
}

UploadOutcome UploadChosenFile(const ChosenFileUploadRequest& rq, const UploadView& view) {
    UploadOutcome out;
    int line = 0;
    try {
        line = 10;
        const std::vector<std::string> lines = SplitDataFileLines(ReadDataFileText(rq.dataFile, "SendDataToWebsite"));
        const DataFileHeader h = ReadDataFileHeader(lines);
        if (h.epochPeriod != "00:01:00") {
            out.refused = true;
            out.refusal = "This file was not created with a one minute epoch and cannot be used.";
            return out;
        }
        CheckHeaderTexts(h);
        out.windowRatio = rq.calibration.ratio;
        out.windowBaseline = rq.calibration.baselineHR;
        out.windowMaxAct = rq.calibration.maxAct;
        line = 20;
        const auto records = ReadChosenFileRecords(lines, h);
        const EpochArrays a = SplitRecords(records, h.dataMode, h.kind);
        const size_t n = a.size();
        out.epochs = static_cast<int>(n);
        // A file without a first-start line counts from its own start.
        const VbDate t0 = HeaderStart(h).AddSeconds(60 * RecordMinuteOffset(h.hasFirstStart ? h.firstStart : 0, 0));
        ProgressMax(view, static_cast<long>(n));
        Show(view, "Uploading data...");
        line = 30;
        out.downloadId = CreateDownloadRecord(rq.token, rq.userId, h, lines, t0);
        line = 40;
        Show(view, "Uploading data...(0 of " + std::to_string(n) + ")");
        const double basal = BasalEnergyPerMinute(rq.body);
        out.dataUploaded = false;
        Yield(view);
        SendEpochs(rq.token, out.downloadId, n, view, out, [&](size_t k, std::string& text, VbDate& t) {
            t = t0.AddSeconds(60 * static_cast<long long>(k));
            if (a.Empty(k)) return false;
            EpochLineValues v = ValuesOf(a, k, t, rq.body, basal);
            text += EpochLine(v);
            return true;
        });
        line = 50;
        Download::UploadFinished(rq.token, out.downloadId);
        out.ok = true;
    } catch (const std::exception& e) {
        Fail(out, ToVbError(e), "SendDataToWebsiteFromDATFile", line);
    }
    return out;
}

}  // namespace exchange
