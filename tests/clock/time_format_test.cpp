#include <gtest/gtest.h>

#include <QLocale>

#include "clock/TickfaceHostPlatform.h"
#include "clock/TimeFormat.h"
#include "platform/Locale.h"

using Tickface::FormatTime;
using Tickface::LocaleTimeSeparator;

namespace {

struct FormatCase {
    const char* pattern;
    QTime time;
    const char* expected;
};

QDateTime At(QTime t) { return QDateTime(QDate(2026, 3, 14), t); }

}  // namespace

TEST(TimeFormat, TokensHoursAndLetterCase) {
    const FormatCase cases[] = {
        // The control's own pattern and the main window's.
        {"HH:MM:SS AM/PM", QTime(15, 7, 9), "03:07:09 PM"},
        {"HH:MM AM/PM", QTime(0, 30), "12:30 AM"},
        {"HH:MM AM/PM", QTime(12, 0), "12:00 PM"},
        {"HH:MM AM/PM", QTime(11, 59, 59), "11:59 AM"},
        {"HH:MM AM/PM", QTime(23, 59), "11:59 PM"},
        {"HH:MM AM/PM", QTime(0, 0), "12:00 AM"},
        // Without AM/PM the hour runs 00 to 23.
        {"HH:MM:SS", QTime(0, 5, 9), "00:05:09"},
        {"HH:MM:SS", QTime(23, 59, 59), "23:59:59"},
        // Letters in any case; the suffix is upper case whatever the pattern's case.
        {"hh:mm:ss am/pm", QTime(15, 7, 9), "03:07:09 PM"},
        {"Hh:mM:sS Am/Pm", QTime(9, 7, 9), "09:07:09 AM"},
        // AM/PM anywhere selects the 12-hour clock.
        {"AM/PM HH:MM", QTime(12, 5), "PM 12:05"},
        // Single letters drop the leading zero.
        {"H:M:S", QTime(9, 5, 7), "9:5:7"},
        {"H:NN", QTime(14, 3), "14:03"},
        // MM is the minute only right after an hour (a time separator may stand between);
        // elsewhere it is the month.
        {"HHMM", QTime(15, 7), "1507"},
        {"HH-MM", QTime(15, 7), "15-03"},
        {"SS MM", QTime(15, 7, 9), "09 03"},
        // Other characters are copied, also markup-like ones.
        {"<b>HH</b>", QTime(8, 0), "<b>08</b>"},
        // A partial suffix is no suffix: its M is the month.
        {"AM/P", QTime(8, 0), "A3/P"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatTime(At(c.time), QString::fromLatin1(c.pattern), QStringLiteral(":")),
                  QString::fromLatin1(c.expected))
            << c.pattern << " at " << c.time.toString().toStdString();
    }
}

TEST(TimeFormat, UsesTheLocalesTimeSeparator) {
    EXPECT_EQ(FormatTime(At(QTime(15, 7, 9)), "HH:MM:SS AM/PM", "."), "03.07.09 PM");

    struct {
        QLocale locale;
        const char* separator;
    } const locales[] = {
        {QLocale(QLocale::English, QLocale::UnitedStates), ":"},
        {QLocale(QLocale::German, QLocale::Germany), ":"},
        {QLocale(QLocale::Finnish, QLocale::Finland), "."},
        {QLocale(QLocale::Danish, QLocale::Denmark), "."},
    };
    for (const auto& l : locales)
        EXPECT_EQ(LocaleTimeSeparator(l.locale), QString::fromLatin1(l.separator)) << l.locale.name().toStdString();

    // The host's locale, handed to the library as the main window hands it.
    Tickface::ShareHostPlatform();
    platform::SetLocaleForTesting(QLocale(QLocale::Finnish, QLocale::Finland));
    EXPECT_EQ(FormatTime(At(QTime(15, 7, 9)), "HH:MM AM/PM"), "03.07 PM");
    platform::SetLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(FormatTime(At(QTime(15, 7, 9)), "HH:MM AM/PM"), "03:07 PM");
    // An empty pattern gives the general date and time.
    EXPECT_EQ(FormatTime(At(QTime(15, 7, 9)), ""), "3/14/2026 3:07:09 PM");
    platform::ResetLocale();
    Tickface::SetHostServices(nullptr);
}
