// A 30-day recording of the heart-rate family (43,200 one-minute epochs of 10 bytes):
// the received bytes taken through the link as hex text (download mode, in the chunks a
// read finds) and written as the legacy data file. The serial line needs 37.5 s to carry
// those 432,000 bytes at 115200 baud (10 bits a byte); the counter "line_pct" is the
// measured time as a per cent of that.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <random>

#include "common/HexCodec.h"
#include "device/AtomicFile.h"
#include "device/DataFile.h"
#include "device/DeviceState.h"
#include "device/ReportStatus.h"
#include "device/SerialControl.h"
#include "device/UARTComm.h"
#include "platform/Config.h"
#include "platform/Dialogs.h"
#include "tools/monitor-sim/DeviceModel.h"
#include "tools/monitor-sim/MonitorSimulator.h"

namespace {

constexpr size_t kEpochs = 43200;
constexpr size_t kBytes = kEpochs * 10;
constexpr double kLineSeconds = kBytes * 10.0 / 115200.0;

// Hands out the recording in the 4 KB pieces a read finds waiting.
class ReplayControl : public SerialControl {
public:
    explicit ReplayControl(const std::string& data) : data_(data) {}
    void Rewind() { at_ = 0; }
    int CommPort() const override { return 1; }
    void SetCommPort(int) override {}
    std::string Settings() const override { return "115200,N,8,1"; }
    void SetSettings(const std::string&) override {}
    bool PortOpen() const override { return true; }
    void SetPortOpen(bool) override {}
    int InputMode() const override { return 1; }
    void SetInputMode(int) override {}
    int Handshaking() const override { return 0; }
    void SetHandshaking(int) override {}
    int InBufferSize() const override { return 14400; }
    void SetInBufferSize(int) override {}
    int InBufferCount() override { return static_cast<int>(std::min<size_t>(4096, data_.size() - at_)); }
    std::string Input() override {
        size_t n = std::min<size_t>(4096, data_.size() - at_);
        std::string out = data_.substr(at_, n);
        at_ += n;
        return out;
    }
    void Output(std::string_view) override {}

private:
    const std::string& data_;
    size_t at_ = 0;
};

class SilentDialogs : public platform::DialogService {
    int MessageBox(const std::string&, int, const std::string&) override { return platform::vbOK; }
    std::string FileDialog(const platform::FileDialogRequest&) override { return ""; }
};

void BM_ThirtyDayRecordingToDataFile(benchmark::State& state) {
    QTemporaryDir dir(QDir::tempPath() + "/movanta-bench-XXXXXX");
    const std::string root = dir.path().toStdString();
    movanta::sim::AddBridgeTty(root + "/sys", 0, "5a54", "TB00000004711");
    platform::Config::SetForTesting("SysfsRoot", root + "/sys");
    SilentDialogs dialogs;
    platform::SetDialogService(&dialogs);

    std::string recording(kBytes, '\0');
    std::mt19937 rng(7);
    for (auto& c : recording) c = static_cast<char>(rng() & 0xFF);
    gDeviceType = 2;
    clsReportStatus status;
    status.ProcessReportData(modFunc::StringToHex(movanta::sim::BuildStatusRecord(movanta::sim::SampleModel(2))));
    const std::vector<std::string> starts{"00000000"}, stops{modFunc::StringToHex(std::string("\x00\x27\x8D\x00", 4))};

    ReplayControl control(recording);
    UARTComm link;
    link.SetComControl(&control);
    gDownloading = true;
    double seconds = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        control.Rewind();
        std::string hex;
        hex.reserve(kBytes * 2);
        for (std::string part; (part = link.ReadBinaryDataAsHex()).size();) hex += part;
        AtomicTextFile file(root + "/temp.dat");
        if (!file.Open()) state.SkipWithError("cannot open the data file");
        gFirstStart = 0;
        modFunc::WriteDataFileHeader(file, status, starts);
        modFunc::WriteDataFileEpochs(file, starts, stops, {hex}, status);
        file.Commit();
        benchmark::DoNotOptimize(hex.data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    gDownloading = false;
    platform::SetDialogService(nullptr);
    // Per cent of the line time (the goal: below 1).
    state.counters["line_pct"] = 100.0 * seconds / static_cast<double>(state.iterations()) / kLineSeconds;
}
BENCHMARK(BM_ThirtyDayRecordingToDataFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
