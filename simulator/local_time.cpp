/*
 * Expands a strftime-style format for a time at a fixed UTC offset, with English names, without
 * the C library's zone or locale state. The Expansion constructor breaks epochSeconds plus
 * offsetSeconds into calendar fields once; Expand then reads each directive's flags, width and
 * modifier and hands it to Conversion, which picks the text and passes it through Put, or through
 * Number, SpacePadded and Signed for numbers, while Sub expands composite conversions such as %T
 * recursively. Each append is checked against maxBytes first, and the first that would exceed it
 * makes FormatLocalTime return nothing.
 */
#include "simulator/local_time.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace corvelle {
namespace sim {
namespace {

constexpr const char* kWeekdays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
constexpr const char* kMonths[] = {"January", "February", "March",     "April",
                                   "May",     "June",     "July",      "August",
                                   "September", "October", "November", "December"};
constexpr std::int64_t kSecondsPerDay = 86400;

// Rounds toward negative infinity where C++ truncates: FloorDivide(-1, 86400) is -1, not 0, so one
// second before the epoch falls on day -1 at 23:59:59.
std::int64_t FloorDivide(std::int64_t a, std::int64_t b) {
  const std::int64_t quotient = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? quotient - 1 : quotient;
}

bool IsLeapYear(std::int64_t year) {
  return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

// A local time broken down as struct tm has it, the year in full.
struct Fields {
  std::int64_t year = 0;
  int month = 0;  // 0 to 11
  int day = 0;    // 1 to 31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 0;  // 0 = Sunday
  int yearDay = 0;  // 0 to 365
};

// Days since 1970-01-01 to the proleptic Gregorian date, by whole eras of
// 400 years (146097 days) counted from 0000-03-01.
Fields BreakDown(std::int64_t localSeconds) {
  Fields fields;
  const std::int64_t days = FloorDivide(localSeconds, kSecondsPerDay);
  const std::int64_t secondOfDay = localSeconds - days * kSecondsPerDay;
  fields.hour = static_cast<int>(secondOfDay / 3600);
  fields.minute = static_cast<int>(secondOfDay / 60 % 60);
  fields.second = static_cast<int>(secondOfDay % 60);
  // (days + 4) mod 7 with a floored quotient, so it stays in 0..6 before 1970: day 0 gives 4, day
  // -1 gives 3 (Wednesday).
  fields.weekday = static_cast<int>(FloorDivide(days + 4, 7) * -7 + days + 4);  // 1970-01-01: Thursday

  const std::int64_t shifted = days + 719468;  // days since 0000-03-01
  const std::int64_t era = FloorDivide(shifted, 146097);
  const std::int64_t dayOfEra = shifted - era * 146097;
  // Leap days are taken out before dividing by 365, giving 0 to 399. Tracing 1970-01-01 (days 0):
  // shifted 719468, era 4, dayOfEra 135080, yearOfEra (135080 - 92 + 3 - 0) / 365 = 369.
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Months count from March, whose five-month runs of 31, 30, 31, 30, 31 days total 153; the trace
  // goes on with dayOfYear 306, monthFromMarch 10 and day 1.
  const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  fields.day = static_cast<int>(dayOfYear - (153 * monthFromMarch + 2) / 5 + 1);
  fields.month = static_cast<int>(monthFromMarch < 10 ? monthFromMarch + 2 : monthFromMarch - 10);
  // January and February (10 and 11 from March) close the March-based year, so they take the next
  // calendar year: 369 + 4 * 400 + 1 = 1970.
  fields.year = yearOfEra + era * 400 + (fields.month < 2 ? 1 : 0);

  // Cumulative days in a common year; a day after February gets one more in a leap year.
  static constexpr int kDaysBefore[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  fields.yearDay = kDaysBefore[fields.month] + fields.day - 1 +
                   (fields.month > 1 && IsLeapYear(fields.year) ? 1 : 0);
  return fields;
}

// Days from the start of the ISO week-based year to `yearDay` (glibc's
// iso_week_days): negative when the day belongs to the year before.
int IsoWeekDays(int yearDay, int weekday) {
  constexpr int kBigEnoughMultipleOf7 = (366 / 7 + 2) * 7;
  // The added multiple of 7 (378) keeps the left operand of % non-negative even for a yearDay
  // shifted back by a year. For 1970-01-01, yearDay 0 and weekday 4 give 0 - 0 + 3 = 3: three days
  // after Monday 1969-12-29, where ISO week 1 of 1970 begins.
  return yearDay - (yearDay - weekday + 4 + kBigEnoughMultipleOf7) % 7 + 3;
}

std::string Decimal(std::int64_t value) {
  std::string digits;
  // Negating in unsigned arithmetic keeps INT64_MIN representable; digits are pushed lowest first,
  // then reversed.
  std::uint64_t magnitude = value < 0 ? 0 - static_cast<std::uint64_t>(value)
                                      : static_cast<std::uint64_t>(value);
  do {
    digits.push_back(static_cast<char>('0' + magnitude % 10));
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) digits.push_back('-');
  std::reverse(digits.begin(), digits.end());
  return digits;
}

// One directive's flags, field width and modifier.
struct Directive {
  char pad = 0;  // '_', '-', '0' or none
  bool upper = false;
  bool lower = false;
  bool swapCase = false;  // '#'
  int width = 0;
  char modifier = 0;  // 'E', 'O' or none
};

class Expansion {
 public:
  // Holds a reference to `time`, so the Expansion must not outlive it; FormatLocalTime uses it
  // only as a temporary.
  Expansion(const ZonedTime& time, std::size_t maxBytes)
      : time_(time),
        fields_(BreakDown(time.epochSeconds + time.offsetSeconds)),
        maxBytes_(maxBytes) {}

  // Appends `format` expanded to `out`; false when it grows past the bound.
  bool Expand(const std::string& format, std::string& out) const {
    for (std::size_t at = 0; at < format.size(); ++at) {
      if (format[at] != '%') {
        if (!Put(out, Directive(), std::string(1, format[at]))) return false;
        continue;
      }
      const std::size_t start = at;
      Directive directive;
      // Flags may come in any order and repeat; the last of '_', '-' and '0' wins.
      for (++at; at < format.size(); ++at) {
        const char flag = format[at];
        if (flag == '_' || flag == '-' || flag == '0') {
          directive.pad = flag;
        } else if (flag == '^') {
          directive.upper = true;
        } else if (flag == '#') {
          directive.swapCase = true;
        } else {
          break;
        }
      }
      for (; at < format.size() && std::isdigit(static_cast<unsigned char>(format[at])); ++at) {
        const int digit = format[at] - '0';
        // The width saturates at INT_MAX instead of overflowing.
        directive.width = directive.width > (INT_MAX - digit) / 10 ? INT_MAX
                                                                   : directive.width * 10 + digit;
      }
      if (at < format.size() && (format[at] == 'E' || format[at] == 'O')) {
        directive.modifier = format[at++];
      }
      // A '%' that ends the format, with whatever flags, is copied as it stands.
      if (at == format.size()) --at;
      if (!Conversion(format, start, at, directive, out)) return false;
    }
    return true;
  }

 private:
  // The conversion at format[at] of the directive that starts at `start`.
  bool Conversion(const std::string& format, std::size_t start, std::size_t at, Directive d,
                  std::string& out) const {
    const Fields& f = fields_;
    const int hour12 = f.hour % 12 == 0 ? 12 : f.hour % 12;
    // noE admits no modifier or 'O' but not 'E'; none admits neither.
    const bool noE = d.modifier != 'E';
    const bool none = d.modifier == 0;
    switch (format[at]) {
      case '%':
        return Put(out, d, "%");
      case 'n':
        return Put(out, d, "\n");
      case 't':
        return Put(out, d, "\t");
      case 'a':
      case 'A':
        if (!none) break;
        if (d.swapCase) d.upper = true;
        return Put(out, d, format[at] == 'a' ? std::string(kWeekdays[f.weekday], 3)
                                             : std::string(kWeekdays[f.weekday]));
      case 'b':
      case 'h':
        // Put in upper case before the modifier is checked, as glibc does.
        if (d.swapCase) d.upper = true;
        if (!noE) break;
        return Put(out, d, std::string(kMonths[f.month], 3));
      case 'B':
        if (!noE) break;
        if (d.swapCase) d.upper = true;
        return Put(out, d, kMonths[f.month]);
      case 'c':
        if (d.modifier == 'O') break;
        return Sub(out, d, "%a %b %e %H:%M:%S %Y");
      case 'C':
        // The century is floored: 1999 gives 19, -50 gives -1 rather than 0.
        return Number(out, d, 1, f.year / 100 - (f.year % 100 < 0 ? 1 : 0));
      case 'x':
        if (d.modifier == 'O') break;
        return Sub(out, d, "%m/%d/%y");
      case 'D':
        if (!none) break;
        return Sub(out, d, "%m/%d/%y");
      case 'F':
        if (!none) break;
        return Sub(out, d, "%Y-%m-%d");
      case 'd':
        if (!noE) break;
        return Number(out, d, 2, f.day);
      case 'e':
        if (!noE) break;
        return SpacePadded(out, d, 2, f.day);
      case 'H':
        if (!noE) break;
        return Number(out, d, 2, f.hour);
      case 'I':
        if (!noE) break;
        return Number(out, d, 2, hour12);
      case 'k':
        if (!noE) break;
        return SpacePadded(out, d, 2, f.hour);
      case 'l':
        if (!noE) break;
        return SpacePadded(out, d, 2, hour12);
      case 'j':
        if (!noE) break;
        return Number(out, d, 3, f.yearDay + 1);
      case 'M':
        if (!noE) break;
        return Number(out, d, 2, f.minute);
      case 'm':
        if (!noE) break;
        return Number(out, d, 2, f.month + 1);
      case 'P':
        // %P is %p in lower case; with '^' as well, lower still wins in Put.
        d.lower = true;
        [[fallthrough]];
      case 'p':
        if (d.swapCase) d.lower = true;
        return Put(out, d, f.hour < 12 ? "AM" : "PM");
      case 'R':
        return Sub(out, d, "%H:%M");
      case 'r':
        return Sub(out, d, "%I:%M:%S %p");
      case 'T':
        return Sub(out, d, "%H:%M:%S");
      case 'X':
        if (d.modifier == 'O') break;
        return Sub(out, d, "%H:%M:%S");
      case 'S':
        if (!noE) break;
        return Number(out, d, 2, f.second);
      case 's':
        // Taken from epochSeconds, not the local fields, so the offset does not change it.
        return Signed(out, d, 1, time_.epochSeconds);
      case 'u':
        return Number(out, d, 1, (f.weekday + 6) % 7 + 1);
      case 'U':
        if (!noE) break;
        // Weeks begin on Sunday and days before the first Sunday are week 0: 1970-01-01, yearDay
        // 0, weekday 4, gives (0 - 4 + 7) / 7 = 0.
        return Number(out, d, 2, (f.yearDay - f.weekday + 7) / 7);
      case 'W':
        if (!noE) break;
        // As %U with Monday first: (weekday + 6) % 7 counts days since Monday.
        return Number(out, d, 2, (f.yearDay - (f.weekday + 6) % 7 + 7) / 7);
      case 'w':
        if (!noE) break;
        return Number(out, d, 1, f.weekday);
      case 'V':
      case 'g':
      case 'G': {
        if (!noE) break;
        std::int64_t year = f.year;
        int days = IsoWeekDays(f.yearDay, f.weekday);
        // A negative count means the day precedes week 1, so the ISO year is the previous one,
        // recounted with that year's length added. Otherwise the count is retried as if in the
        // next year: 2024-12-30, a Monday with yearDay 364, gives IsoWeekDays(364 - 366, 1) = 0,
        // so it is week 1 of ISO year 2025.
        if (days < 0) {
          --year;
          days = IsoWeekDays(f.yearDay + (IsLeapYear(year) ? 366 : 365), f.weekday);
        } else {
          const int next = IsoWeekDays(f.yearDay - (IsLeapYear(year) ? 366 : 365), f.weekday);
          if (next >= 0) {
            ++year;
            days = next;
          }
        }
        // Kept in 0..99 for negative years too: year -1 gives 99.
        if (format[at] == 'g') return Number(out, d, 2, (year % 100 + 100) % 100);
        if (format[at] == 'G') return Number(out, d, 1, year);
        return Number(out, d, 2, days / 7 + 1);
      }
      case 'Y':
        if (d.modifier == 'O') break;
        return Number(out, d, 1, f.year);
      case 'y':
        return Number(out, d, 2, (f.year % 100 + 100) % 100);
      case 'Z':
        if (d.swapCase) d.lower = true;
        return Put(out, d, time_.zoneName);
      case 'z': {
        // Minutes truncated toward zero; the sign goes out first, then hours and minutes as four
        // digits: -19800 seconds is -330 minutes and prints "-0530".
        std::int32_t offset = time_.offsetSeconds / 60;
        if (!Put(out, d, offset < 0 ? "-" : "+")) return false;
        if (offset < 0) offset = -offset;
        return Number(out, d, 4, offset / 60 * 100 + offset % 60);
      }
      default:
        break;
    }
    // Not a conversion glibc knows, or a modifier it does not take there.
    return Put(out, d, format.substr(start, at - start + 1));
  }

  // `text` after the field width's padding: zeros for the '0' flag, else
  // spaces; in upper or lower case when asked.
  bool Put(std::string& out, const Directive& d, std::string text) const {
    const std::size_t padding =
        d.width > 0 && static_cast<std::size_t>(d.width) > text.size() ? d.width - text.size() : 0;
    // Checked before anything is appended, so a failing Put leaves `out` as it was and no output
    // passes maxBytes.
    if (out.size() + padding + text.size() > maxBytes_) return false;
    out.append(padding, d.pad == '0' ? '0' : ' ');
    for (char& c : text) {
      if (d.lower) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      } else if (d.upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      }
    }
    out += text;
    return true;
  }

  // A number padded to `digits` with zeros, unless the flags say otherwise.
  bool Number(std::string& out, Directive d, int digits, std::int64_t value) const {
    // Zero padding is only the default; '_' or '-' given in the format is kept.
    if (d.pad == 0) d.pad = '0';
    return Signed(out, d, digits, value);
  }

  // A number padded to `digits` with spaces, unless '0' or '-' says otherwise.
  bool SpacePadded(std::string& out, Directive d, int digits, std::int64_t value) const {
    if (d.pad != '0' && d.pad != '-') d.pad = '_';
    return Number(out, d, digits, value);
  }

  // The padding to `digits` counts against the field width.
  bool Signed(std::string& out, Directive d, int digits, std::int64_t value) const {
    std::string text = Decimal(value);
    // A '-' flag skips the minimum digits. With zeros the sign goes before them: -5 to 3 digits
    // gives "-05", with '_' it gives " -5". The padding written here counts against the width, so
    // "%5d" on day 7 writes "0", leaves width 4, and Put adds "000" for "00007".
    if (d.pad != '-' && static_cast<int>(text.size()) < digits) {
      const std::size_t padding = digits - text.size();
      if (out.size() + padding > maxBytes_) return false;
      if (d.pad == '_') {
        out.append(padding, ' ');
      } else {
        if (value < 0) {
          out += '-';
          text.erase(0, 1);
        }
        out.append(padding, '0');
      }
      d.width = d.width > static_cast<int>(padding) ? d.width - static_cast<int>(padding) : 0;
    }
    return Put(out, d, std::move(text));
  }

  // A conversion that stands for a format of others: the whole is padded to
  // the field width, and put in upper case for '^' only.
  bool Sub(std::string& out, Directive d, const std::string& format) const {
    std::string text;
    // The inner expansion is bounded on its own text; Put then checks the combined length.
    if (!Expand(format, text)) return false;
    d.lower = false;
    return Put(out, d, std::move(text));
  }

  const ZonedTime& time_;
  const Fields fields_;
  const std::size_t maxBytes_;
};

}  // namespace

// Hours take at least two digits, minutes show only when nonzero, leftover seconds are dropped:
// 19800 gives "+0530", -3600 gives "-01", 0 gives "UTC".
std::string FixedOffsetZoneName(std::int32_t offsetSeconds) {
  if (offsetSeconds == 0) return "UTC";
  const std::int32_t minutes = (offsetSeconds < 0 ? -offsetSeconds : offsetSeconds) / 60;
  std::string name(1, offsetSeconds < 0 ? '-' : '+');
  const std::string hours = Decimal(minutes / 60);
  name += (hours.size() < 2 ? "0" : "") + hours;
  if (minutes % 60 != 0) {
    const std::string rest = Decimal(minutes % 60);
    name += (rest.size() < 2 ? "0" : "") + rest;
  }
  return name;
}

// Output that would exceed maxBytes gives nothing rather than a cut-off string.
std::optional<std::string> FormatLocalTime(const std::string& format, const ZonedTime& time,
                                           std::size_t maxBytes) {
  std::string out;
  if (!Expansion(time, maxBytes).Expand(format, out)) return std::nullopt;
  return out;
}

}  // namespace sim
}  // namespace corvelle
