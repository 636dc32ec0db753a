/*
 * Builds the text of one epoch line: the date and time without leading zeros, then integer and
 * single-precision fields, each after a comma, ending in CR LF. Every number goes through
 * std::to_chars, so no locale setting can change a digit or the decimal separator.
 */
#include "exchange/EpochLine.h"

#include <charconv>
#include <cmath>

namespace exchange {

namespace {
void AppendInt(std::string& out, long long v) {
    char buf[24];
    // 24 bytes hold any long long in decimal (at most 19 digits and a sign), so to_chars cannot
    // run out of room and r.ptr always marks the end.
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}
}  // namespace

std::string EpochDateText(const VbDate& when) {
    const QDate d = when.Date();
    std::string s;
    AppendInt(s, d.month());
    s += '/';
    AppendInt(s, d.day());
    s += '/';
    AppendInt(s, d.year());
    return s;
}

std::string EpochTimeText(const VbDate& when) {
    const QTime t = when.Time();
    std::string s = EpochDateText(when);
    s += ' ';
    AppendInt(s, t.hour());
    s += ':';
    AppendInt(s, t.minute());
    return s;
}

std::string SingleText(double value) {
    const float f = static_cast<float>(value);
    // Negative zero also compares equal to 0.0f, so "-0" never appears; NaN and infinities are
    // written as "0" too.
    if (f == 0.0f || !std::isfinite(f)) return "0";
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::general, 7);
    std::string s(buf, r.ptr);
    // The exponent as the service reads it: "1E-05".
    if (auto e = s.find('e'); e != std::string::npos) s[e] = 'E';
    return s;
}

std::string EpochLine(const EpochLineValues& v) {
    std::string s = EpochTimeText(v.when);
    auto num = [&](long long n) {
        s += ',';
        AppendInt(s, n);
    };
    auto real = [&](double d) {
        s += ',';
        s += SingleText(d);
    };
    num(v.counts);
    num(v.steps);
    real(v.firstEnergy);
    real(v.firstDistance);
    num(v.secondCount);
    num(v.secondSteps);
    real(v.secondEnergy);
    real(v.secondDistance);
    num(v.heartRate);
    // A fixed zero field between the heart rate and the basal energy, with no member of
    // EpochLineValues behind it.
    s += ",0";
    real(v.basalEnergy);
    real(v.light);
    s += "\r\n";
    return s;
}

}  // namespace exchange
