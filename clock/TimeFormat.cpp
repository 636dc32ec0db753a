/*
 * Turns a date-time into clock text by walking a pattern token by token, and finds the locale's
 * time separator by scanning its short time format. The two-argument FormatTime takes the locale,
 * and for an empty pattern the general date text, from Host(), so host services must be set before
 * it runs. The three-argument form needs nothing from the host. Inside FormatTime, afterHour is
 * the only state carried from token to token, and it decides whether M means minute or month.
 */
#include "clock/TimeFormat.h"

#include "clock/TickfaceHost.h"

namespace Tickface {
namespace {

const QString kAmPm = QStringLiteral("AM/PM");

QString Number(int value, bool twoDigits) {
    return twoDigits ? QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')) : QString::number(value);
}

// Length of the token at i: two when the letter repeats, else one.
int TokenLength(const QString& pattern, qsizetype i) {
    // The second letter is compared without regard to case, so "Hh" is one two-letter token; a
    // third repeat starts a new token, so "HHH" reads as HH then H.
    return i + 1 < pattern.size() && pattern[i + 1].toLower() == pattern[i].toLower() ? 2 : 1;
}

}  // namespace

QString LocaleTimeSeparator(const QLocale& locale) {
    const QString f = locale.timeFormat(QLocale::ShortFormat);
    qsizetype i = 0;
    bool quoted = false;
    // The first hour token outside a quoted literal.
    for (; i < f.size(); ++i) {
        if (f[i] == QLatin1Char('\'')) quoted = !quoted;
        if (!quoted && (f[i] == QLatin1Char('h') || f[i] == QLatin1Char('H'))) break;
    }
    while (i < f.size() && (f[i] == QLatin1Char('h') || f[i] == QLatin1Char('H'))) ++i;
    // For "HH.mm" the hour run ends at index 2, "." is gathered, and the unquoted 'm' at index 3
    // ends the scan, giving ".".
    QString sep;
    quoted = false;
    for (; i < f.size(); ++i) {
        const QChar ch = f[i];
        if (ch == QLatin1Char('\'')) {
            quoted = !quoted;
            continue;
        }
        if (!quoted && ch == QLatin1Char('m')) break;
        if (!quoted && ch.isLetter()) return QStringLiteral(":");  // no minute right after the hour
        sep += ch;
    }
    // Reaching the end means no unquoted m followed the hour, so whatever was gathered is not
    // taken as a separator.
    return sep.isEmpty() || i == f.size() ? QStringLiteral(":") : sep;
}

QString FormatTime(const QDateTime& when, const QString& pattern, const QString& timeSeparator) {
    // The 12-hour choice is made once for the whole pattern, so an AM/PM anywhere also changes
    // hours written before it.
    const bool twelveHour = pattern.contains(kAmPm, Qt::CaseInsensitive);
    const QTime t = when.time();
    QString out;
    // True while the last token was an hour, with at most time separators after it.
    bool afterHour = false;
    for (qsizetype i = 0; i < pattern.size();) {
        // AM/PM is tested before single letters, so its M is never read as a minute or a month.
        if (pattern.mid(i, kAmPm.size()).compare(kAmPm, Qt::CaseInsensitive) == 0) {
            out += t.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM");
            i += kAmPm.size();
            afterHour = false;
            continue;
        }
        const QChar c = pattern[i].toLower();
        const int n = TokenLength(pattern, i);
        if (c == QLatin1Char('h')) {
            int h = t.hour();
            // Both 0 and 12 show as 12; 13 gives 1.
            if (twelveHour) h = h % 12 == 0 ? 12 : h % 12;
            out += Number(h, n == 2);
            i += n;
            afterHour = true;
            continue;
        }
        if (c == QLatin1Char(':')) {
            out += timeSeparator;
            ++i;
            continue;  // keeps afterHour
        }
        if (c == QLatin1Char('m')) {
            out += Number(afterHour ? t.minute() : when.date().month(), n == 2);
        } else if (c == QLatin1Char('n')) {
            out += Number(t.minute(), n == 2);
        } else if (c == QLatin1Char('s')) {
            out += Number(t.second(), n == 2);
        } else {
            // Only ':' keeps afterHour: in "H.MM" the dot is copied, ends the hour, and MM gives
            // the month.
            out += pattern[i];
            i += 1;
            afterHour = false;
            continue;
        }
        i += n;
        afterHour = false;
    }
    return out;
}

QString FormatTime(const QDateTime& when, const QString& pattern) {
    if (pattern.isEmpty()) return Host().GeneralDateText(when);
    return FormatTime(when, pattern, LocaleTimeSeparator(Host().Locale()));
}

}  // namespace Tickface
