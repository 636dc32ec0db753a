#pragma once
// The user's locale settings, in the Windows-style forms the program expects
// ("M/d/yyyy", "h:mm:ss tt", "." and ",", measurement "0" metric or "1" U.S.).
// Read from QLocale; tests set another locale.
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <string>

namespace platform {

constexpr long LOCALE_SYSTEM_DEFAULT = 0x800;
constexpr long LOCALE_USER_DEFAULT = 0x400;
constexpr long LOCALE_SDECIMAL = 0x0E;
constexpr long LOCALE_STHOUSAND = 0x0F;
constexpr long LOCALE_IMEASURE = 0x0D;
constexpr long LOCALE_SSHORTDATE = 0x1F;
constexpr long LOCALE_SLONGDATE = 0x20;
constexpr long LOCALE_STIMEFORMAT = 0x1003;
constexpr long LOCALE_SENGLANGUAGE = 0x1001;
constexpr long LOCALE_SENGCOUNTRY = 0x1002;

// The locale in force: the system's, or the one a test set.
QLocale CurrentLocale();
// An invalid (default-constructed with C) override... pass std::nullopt-like: Reset restores the system's.
void SetLocaleForTesting(const QLocale& locale);
void ResetLocale();

// One locale item as text; false when the item or locale identifier is not known.
bool GetLocaleItem(long lcid, long item, std::string& value);

// Patterns in Windows form.
std::string ShortDatePattern();
std::string TimePattern();
std::string DecimalSeparator();

// A date in the locale's short date form, and a date and time in its general form
// (short date, blank, time with seconds; at exactly midnight the date alone).
std::string ShortDateText(const QDate& date);
std::string GeneralDateText(const QDateTime& when);
// Reads a date typed in the locale's short date form (also with a two- or four-digit year);
// an invalid QDate when it is none.
QDate ParseShortDate(const std::string& text);

// Turns a Qt date or time pattern into the Windows form and back.
std::string QtToWindowsPattern(const QString& qt);
QString WindowsToQtPattern(const std::string& win);

}  // namespace platform
