/*
 * Answers locale queries in Windows-style forms from the QLocale in force: a test's override when
 * one is set, the system's otherwise. Qt patterns are turned into Windows form for the items the
 * program reads. They are turned back into Qt form when a date is formatted or parsed, so text
 * always follows the Windows pattern the program was given. Text crosses between Qt and the code
 * page through ToCp1252 and FromCp1252.
 */
#include "platform/Locale.h"

#include <optional>

#include "platform/Cp1252.h"

namespace platform {
namespace {
// Empty unless a test set a locale; CurrentLocale reads it on every call, so an override applies
// to every later query until ResetLocale.
std::optional<QLocale> gOverride;
}

QLocale CurrentLocale() { return gOverride ? *gOverride : QLocale::system(); }
void SetLocaleForTesting(const QLocale& locale) { gOverride = locale; }
void ResetLocale() { gOverride.reset(); }

std::string QtToWindowsPattern(const QString& qt) {
    std::string out;
    const QString p = qt;
    // Walks runs of one repeated letter: "h:mm:ss AP t" emits "h", ":", "mm", ":", "ss", " ",
    // "tt", " " and nothing for the zone, and the trailing blank is then trimmed to "h:mm:ss tt".
    for (qsizetype i = 0; i < p.size();) {
        QChar c = p[i];
        qsizetype n = 1;
        while (i + n < p.size() && p[i + n] == c) ++n;
        if (c == '\'') {  // quoted literal: copy as it stands
            qsizetype j = p.indexOf('\'', i + 1);
            // An unclosed quote runs to the end of the pattern.
            if (j < 0) j = p.size() - 1;
            out += ToCp1252(p.mid(i, j - i + 1));
            i = j + 1;
            continue;
        }
        if (c == 'y') {
            out += "yyyy";  // two-digit years would change century: always four
        } else if (c == 'A' || c == 'a') {
            out += "tt";
            // Qt's "AP" or "ap" is one marker: the second letter is consumed here so it is not
            // copied as a literal.
            if (i + 1 < p.size() && (p[i + 1] == 'P' || p[i + 1] == 'p')) ++n;
        } else if (c == 't') {
            // time zone: Windows has none
        } else {
            out += ToCp1252(p.mid(i, n));
        }
        i += n;
    }
    // A pattern that ended with a dropped zone keeps no trailing blank.
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

QString WindowsToQtPattern(const std::string& win) {
    QString out;
    for (size_t i = 0; i < win.size();) {
        // Tested before the single t, so "tt" becomes "AP" rather than "AA".
        if (win.compare(i, 2, "tt") == 0) {
            out += "AP";
            i += 2;
        } else if (win[i] == 't') {
            out += "A";
            i += 1;
        } else {
            out += QChar(static_cast<unsigned char>(win[i]));
            i += 1;
        }
    }
    return out;
}

std::string ShortDatePattern() { return QtToWindowsPattern(CurrentLocale().dateFormat(QLocale::ShortFormat)); }
std::string TimePattern() { return QtToWindowsPattern(CurrentLocale().timeFormat(QLocale::LongFormat)); }
std::string DecimalSeparator() { return ToCp1252(CurrentLocale().decimalPoint()); }

bool GetLocaleItem(long lcid, long item, std::string& value) {
    // Only the default user and system identifiers and zero are answered; any other identifier,
    // like an unknown item, returns false and leaves value untouched.
    if (lcid != LOCALE_USER_DEFAULT && lcid != LOCALE_SYSTEM_DEFAULT && lcid != 0) return false;
    QLocale loc = CurrentLocale();
    switch (item) {
        case LOCALE_SDECIMAL: value = ToCp1252(loc.decimalPoint()); return true;
        case LOCALE_STHOUSAND: value = ToCp1252(loc.groupSeparator()); return true;
        // Any measurement system other than metric reports "1".
        case LOCALE_IMEASURE: value = loc.measurementSystem() == QLocale::MetricSystem ? "0" : "1"; return true;
        case LOCALE_SSHORTDATE: value = ShortDatePattern(); return true;
        case LOCALE_SLONGDATE: value = QtToWindowsPattern(loc.dateFormat(QLocale::LongFormat)); return true;
        case LOCALE_STIMEFORMAT: value = TimePattern(); return true;
        case LOCALE_SENGLANGUAGE: value = ToCp1252(QLocale::languageToString(loc.language())); return true;
        case LOCALE_SENGCOUNTRY: value = ToCp1252(QLocale::territoryToString(loc.territory())); return true;
        default: return false;
    }
}

std::string ShortDateText(const QDate& date) {
    return ToCp1252(CurrentLocale().toString(date, WindowsToQtPattern(ShortDatePattern())));
}

std::string GeneralDateText(const QDateTime& when) {
    std::string d = ShortDateText(when.date());
    if (when.time() == QTime(0, 0)) return d;
    return d + " " + ToCp1252(CurrentLocale().toString(when.time(), WindowsToQtPattern(TimePattern())));
}

QDate ParseShortDate(const std::string& text) {
    QLocale loc = CurrentLocale();
    QString t = FromCp1252(text).trimmed();
    QString pattern = WindowsToQtPattern(ShortDatePattern());
    QDate d = loc.toDate(t, pattern);
    // Falls back to a two-digit year: "3/4/25" fails under "M/d/yyyy" and is read again under
    // "M/d/yy". Whichever century Qt assigns, the checks below move 25 to 2025 and 35 to 1935.
    if (!d.isValid()) {
        QString two = pattern;
        two.replace("yyyy", "yy");
        d = loc.toDate(t, two);
        // A two-digit year means the nearest century window: 00-29 are 2000-2029.
        if (d.isValid() && d.year() < 1930) d = d.addYears(100);
        if (d.isValid() && d.year() >= 2030 && d.year() < 2100) d = d.addYears(-100);
    }
    return d;
}

}  // namespace platform
