#pragma once
// The clock's time patterns. Tokens, letters in any case:
//   HH / H    hour in two digits / without a leading zero; 12-hour clock (12, 01 to 11)
//             when the pattern holds AM/PM, else 00 to 23
//   MM / M    minute, directly after an hour token (a time separator may stand between);
//             elsewhere the month
//   NN / N    minute
//   SS / S    second
//   :         the locale's time separator
//   AM/PM     "AM" before noon, "PM" from noon on, always upper case
// Every other character is copied as it stands. An empty pattern gives the locale's
// general date and time.
#include <QDateTime>
#include <QLocale>
#include <QString>

#include "clock/TickfaceExport.h"

namespace Tickface {

// The text the locale puts between hours and minutes (":" when it names none).
TICKFACE_EXPORT QString LocaleTimeSeparator(const QLocale& locale);

TICKFACE_EXPORT QString FormatTime(const QDateTime& when, const QString& pattern, const QString& timeSeparator);
// With the time separator of the locale in force.
TICKFACE_EXPORT QString FormatTime(const QDateTime& when, const QString& pattern);

}  // namespace Tickface
