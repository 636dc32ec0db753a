#pragma once
// A date-time value as the program handles it: days since 30 December 1899, the time
// of day as the fraction. The zero value is 30 December 1899, 00:00. Arithmetic on
// the parts carries over as the Parts describe (month 13 is January of the next year).
#include <QDate>
#include <QDateTime>
#include <QTime>

class VbDate {
public:
    VbDate() = default;
    explicit VbDate(double serial) : serial_(serial) {}

    // The date of year y, month m, day d; months and days outside their range carry over.
    // A year of 0 to 99 goes through the century window first: 0-29 are 2000-2029, 30-99 1930-1999.
    static VbDate DateSerial(int year, int month, int day);
    // A time of day; hours of 24 or more, minutes of 60 or more carry into the date part.
    static VbDate TimeSerial(int hour, int minute, int second);
    static VbDate FromQDate(const QDate& d);
    static VbDate FromQDateTime(const QDateTime& dt);
    // The current local date and time (from the replaceable clock).
    static VbDate Now();
    static VbDate Today();

    double Serial() const { return serial_; }
    QDate Date() const;
    QTime Time() const;
    QDateTime ToQDateTime() const { return QDateTime(Date(), Time()); }
    int Year() const { return Date().year(); }
    int Month() const { return Date().month(); }
    int Day() const { return Date().day(); }
    int Hour() const { return Time().hour(); }
    int Minute() const { return Time().minute(); }
    int Second() const { return Time().second(); }
    bool IsZero() const { return serial_ == 0; }

    VbDate operator+(const VbDate& o) const { return VbDate(serial_ + o.serial_); }
    VbDate AddDays(double days) const { return VbDate(serial_ + days); }
    VbDate AddSeconds(long long seconds) const;
    friend bool operator==(const VbDate& a, const VbDate& b) { return a.serial_ == b.serial_; }
    friend bool operator<(const VbDate& a, const VbDate& b) { return a.serial_ < b.serial_; }

private:
    double serial_ = 0;
};
