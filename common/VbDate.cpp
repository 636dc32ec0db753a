#include "common/VbDate.h"

#include <cmath>
#include <cstdint>

#include "platform/Time.h"

namespace {

// Julian day of the zero date, 30 December 1899.
constexpr int64_t kZeroJulianDay = 2415019;
constexpr int64_t kSecondsPerDay = 86400;
// Far beyond any date the program handles, and still exact in a double.
constexpr double kSerialLimit = 1e12;

constexpr int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Days counted from 1 March of year 0 (astronomical years: year 0 is 1 BC), month 1..12.
constexpr int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2 ? 1 : 0;
    const int64_t era = FloorDiv(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe;
}

constexpr int64_t kZeroCivil = DaysFromCivil(1899, 12, 30);

// A serial keeps the day in its whole part and the time of day in the size of its
// fraction, also for days before the zero date (-1.25 is 29 December 1899, 06:00).
// "Continuous" days count time forward everywhere, so arithmetic is plain addition.
double ToContinuous(double serial) {
    double day = std::trunc(serial);
    return day + std::fabs(serial - day);
}

double FromContinuous(double continuous) {
    double day = std::floor(continuous);
    double frac = continuous - day;
    return day < 0 ? day - frac : day + frac;
}

// Splits a serial into its day number and the seconds of its time of day, rounded to
// the second as the runtime shows them. False for a value outside any calendar.
bool Split(double serial, int64_t& day, int64_t& seconds) {
    if (!std::isfinite(serial) || std::fabs(serial) > kSerialLimit) return false;
    double whole = std::trunc(serial);
    day = static_cast<int64_t>(whole);
    seconds = std::llround(std::fabs(serial - whole) * kSecondsPerDay);
    if (seconds >= kSecondsPerDay) {  // rounded up to the next midnight
        seconds = 0;
        day += serial < 0 ? -1 : 1;
    }
    return true;
}

}  // namespace

VbDate VbDate::DateSerial(int year, int month, int day) {
    int64_t y = year;
    // Two-digit years go through the century window: 0-29 are 2000-2029, 30-99 1930-1999.
    if (y >= 0 && y <= 29) y += 2000;
    else if (y >= 30 && y <= 99) y += 1900;
    const int64_t months = y * 12 + (static_cast<int64_t>(month) - 1);
    const int64_t yy = FloorDiv(months, 12);
    const int64_t mm = months - yy * 12 + 1;
    const int64_t days = DaysFromCivil(yy, mm, 1) - kZeroCivil + (static_cast<int64_t>(day) - 1);
    return VbDate(static_cast<double>(days));
}

VbDate VbDate::TimeSerial(int hour, int minute, int second) {
    const int64_t total = static_cast<int64_t>(hour) * 3600 + static_cast<int64_t>(minute) * 60 + second;
    return VbDate(FromContinuous(static_cast<double>(total) / kSecondsPerDay));
}

VbDate VbDate::FromQDate(const QDate& d) {
    if (!d.isValid()) return VbDate();
    return VbDate(static_cast<double>(d.toJulianDay() - kZeroJulianDay));
}

VbDate VbDate::FromQDateTime(const QDateTime& dt) {
    if (!dt.isValid()) return VbDate();
    const double days = static_cast<double>(dt.date().toJulianDay() - kZeroJulianDay);
    return VbDate(FromContinuous(days + dt.time().msecsSinceStartOfDay() / 86400000.0));
}

VbDate VbDate::Now() {
    // The runtime's clock has whole seconds.
    QDateTime now = platform::Now();
    QTime t = now.time();
    now.setTime(QTime(t.hour(), t.minute(), t.second()));
    return FromQDateTime(now);
}

VbDate VbDate::Today() { return FromQDate(platform::Now().date()); }

QDate VbDate::Date() const {
    int64_t day = 0, seconds = 0;
    if (!Split(serial_, day, seconds)) return QDate();
    return QDate::fromJulianDay(kZeroJulianDay + day);
}

QTime VbDate::Time() const {
    int64_t day = 0, seconds = 0;
    if (!Split(serial_, day, seconds)) return QTime();
    return QTime(0, 0).addSecs(static_cast<int>(seconds));
}

VbDate VbDate::AddSeconds(long long seconds) const {
    return VbDate(FromContinuous(ToContinuous(serial_) + static_cast<double>(seconds) / kSecondsPerDay));
}
