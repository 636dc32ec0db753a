#include "exchange/InitExchange.h"

#include <cmath>
#include <limits>

#include "common/HexCodec.h"
#include "common/Log.h"
#include "common/VbDate.h"
#include "device/Initialize.h"
#include "device/UARTComm.h"
#include "exchange/ExchangeView.h"
#include "runstate/MainState.h"
#include "platform/Time.h"

namespace exchange {

QDateTime InitExchange::StartFor(const QDateTime& now) {
    const QTime t = now.time();
    const QDateTime minute(now.date(), QTime(t.hour(), t.minute()));
    return minute.addSecs(t.second() > 50 ? 120 : 60);
}

bool InitExchange::CalibrationRecord(std::string& hex) {
    const double scaled[] = {gWalkSlope * 10000, gRunSlope * 10000, gRunIntercept * 1000, gJogSlope * 10000,
                             gJogIntercept * 1000};
    std::string out;
    for (double v : scaled) {
        const double r = std::round(v);  // a half away from zero
        if (!std::isfinite(r) || r < std::numeric_limits<int32_t>::min() || r > std::numeric_limits<int32_t>::max())
            return false;
        out += modFunc::LongToHex8(static_cast<int32_t>(r));
    }
    hex = out;
    return true;
}

int32_t InitExchange::BarValue(uint32_t elapsedMs, uint32_t timeoutMs) {
    const double t = timeoutMs, e = elapsedMs;
    const double r = std::round(t * 10 / 100);
    if (t + r <= 0) return 100;
    const double v = std::nearbyint((e + r) / (t + r) * 100);  // a half to the even neighbour
    return v < 0 ? 0 : (v > 100 ? 100 : static_cast<int32_t>(v));
}

void InitExchange::Start(clsInitialize* values) {
    values_ = values;
    step_ = 1;
    reply_.clear();
    expected_.clear();
    record_.clear();
    elapsed_ = 0;
    timeoutMs_ = 0;
}

void InitExchange::Arm(const std::string& expected, uint32_t timeoutMs) {
    expected_ = expected;
    timeoutMs_ = timeoutMs;
}

void InitExchange::SendRecord() {
    // The record is longer than the link writes over a port it has not just opened.
    link_.ClosePort();
    link_.OpenPort();
    if (values_) {
        const QDateTime now = platform::Now();
        const QDateTime start = StartFor(now);
        values_->SetStartTime(start.time().hour(), start.time().minute());
        // A start past midnight starts on the next day: keeping today's date would tell
        // the monitor to start a day too early, with a delay that the record cannot hold.
        if (start.date() != values_->StartDate().ToQDateTime().date())
            values_->SetStartDate(VbDate::FromQDateTime(QDateTime(start.date(), QTime(0, 0))));
        values_->SetDelayBeforeStart(static_cast<long>(now.secsTo(start)));
        record_ = values_->GetInitializeDataInHex();
    }
    link_.SendHexDataAsBinary(record_);
}

void InitExchange::WorkerTick() {
    switch (step_) {
        case 1:
            view_.SetStatus("Initializing...");
            Arm("45", kAttentionTimeoutMs);
            link_.SendHexDataAsBinary("45");
            break;
        case 2:
            Arm("45", kRecordTimeoutMs);
            SendRecord();
            break;
        case 3:
            view_.SetStatus("Sending Calibration Data...");
            Arm("AA", kCalibrationTimeoutMs);
            link_.SendHexDataAsBinary("93");
            break;
        case 4: {
            std::string record;
            if (!CalibrationRecord(record)) {
                // Nothing is sent: the wait runs into its time-out and the failure screen.
                modFunc::WriteLog("Initialization: a calibration value does not fit the device's record");
            } else {
                link_.SendHexDataAsBinary(record);
            }
            reply_.clear();
            expected_ = "93";  // the time-out of step 3 goes on
            break;
        }
        default: return;
    }
    elapsed_ = 0;
    startTick_ = platform::GetTickCount();
}

InitExchange::Next InitExchange::WaiterTick() {
    elapsed_ = platform::TicksSince(startTick_);
    view_.SetProgressValue(BarValue(elapsed_, timeoutMs_));
    reply_ += link_.ReadBinaryDataAsHex();
    if (reply_ == expected_) {
        view_.SetProgressValue(view_.ProgressMax());
        switch (step_) {
            case 1:
                step_ = 2;
                reply_.clear();
                return Next::Worker;
            case 2:
                step_ = 3;
                reply_.clear();
                startTick_ = platform::GetTickCount();
                elapsed_ = 0;
                timeoutMs_ = kHreeTimeoutMs;
                return Next::StartHree;
            case 3:
                step_ = 4;
                reply_.clear();
                return Next::Worker;
            case 4:
                step_ = 0;
                reply_.clear();
                return Next::EndScreen;
            default: return Next::Wait;
        }
    }
    // The two end screens are exclusive: a late decline is still a time-out.
    if (elapsed_ > timeoutMs_) {
        step_ = 0;
        return Next::FailureScreen;
    }
    if (expected_ == "AA" && reply_ == "93") {
        // The monitor declined the calibration values: initialized without them.
        step_ = 0;
        reply_.clear();
        return Next::EndScreen;
    }
    return Next::Wait;
}

void InitExchange::HreeHandedBack() {
    elapsed_ = 0;
    if (step_ != 3) step_ = 3;
}

}  // namespace exchange
