/*
 * Date values are doubles: the whole part counts days from 30.12.1899 and the fraction is the time
 * of day. Conversions go through std::chrono civil dates by shifting to and from the 1970 epoch.
 * EncodeDate validates first and throws mrw::Error, while ParseDateText and DateText answer with
 * nullopt or "" instead. The week and month bounds decode a value, rebuild it and keep its time of
 * day.
 */
#include "foundation/dates.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "foundation/errors.h"

namespace mrw {
namespace {

namespace chr = std::chrono;

// 30.12.1899 counted from 01.01.1970.
constexpr int kEpochShift = 25569;
// 01.01.0001 .. 31.12.9999 as day counts, the range a date value may name.
constexpr double kMinDay = -693593;
constexpr double kMaxDay = 2958465;

chr::year_month_day ToYmd(double day) {
  // The cast truncates toward zero, so callers floor the value first, as DecodeDate and DayOfWeek
  // do.
  return chr::year_month_day{chr::sys_days{chr::days{static_cast<long>(day) - kEpochShift}}};
}

}  // namespace

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // month must lie in 1..12, because kDays is indexed by month - 1.
  if (month == 2 && IsLeapYear(year)) return 29;
  return kDays[month - 1];
}

bool IsValidDate(int year, int month, int day) {
  return year >= 1 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(year, month);
}

DateTime EncodeDate(int year, int month, int day) {
  if (!IsValidDate(year, month, day)) throw Error("Ungültiges Datum");
  chr::sys_days sd{chr::year{year} / chr::month{static_cast<unsigned>(month)} /
                   chr::day{static_cast<unsigned>(day)}};
  // For example, 02.01.1970 is day 1 after the chrono epoch, so its value is 1 + 25569 = 25570.
  return static_cast<double>(sd.time_since_epoch().count() + kEpochShift);
}

DateTime DateOf(DateTime d) { return std::floor(d); }
double TimeOf(DateTime d) { return d - std::floor(d); }

YMD DecodeDate(DateTime d) {
  auto ymd = ToYmd(std::floor(d));
  return {static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day()))};
}

int DayOfWeek(DateTime d) {
  chr::weekday wd{chr::sys_days{chr::days{static_cast<long>(std::floor(d)) - kEpochShift}}};
  // c_encoding counts Sunday as 0, so the result runs from 1 (Sunday) to 7 (Saturday).
  return static_cast<int>(wd.c_encoding()) + 1;
}

std::string DateText(DateTime d) {
  // A value within one millisecond of zero counts as no date and gives ""; so does any value
  // outside the years 1 to 9999.
  if (std::fabs(d) < 1.0 / 86400000.0 || !(d >= kMinDay && d < kMaxDay + 1)) return "";
  YMD v = DecodeDate(d);
  char buf[16];
  // The value 25570 gives "02.01.1970".
  std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", v.day, v.month, v.year);
  return buf;
}

std::optional<DateTime> ParseDateText(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  int parts[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int idx = 0;
  // Dots separate day, month and year. A third dot, a fifth digit in any part, or any other
  // character fails at once.
  for (char c : text) {
    if (c == '.') {
      if (++idx > 2) return std::nullopt;
    } else if (c >= '0' && c <= '9') {
      if (++digits[idx] > 4) return std::nullopt;
      parts[idx] = parts[idx] * 10 + (c - '0');
    } else {
      return std::nullopt;
    }
  }
  // Day and month need one or two digits and the year exactly four: "2.1.1970" passes, "02.01.70"
  // does not.
  if (idx != 2 || digits[0] < 1 || digits[0] > 2 || digits[1] < 1 || digits[1] > 2 ||
      digits[2] != 4)
    return std::nullopt;
  if (!IsValidDate(parts[2], parts[1], parts[0])) return std::nullopt;
  return EncodeDate(parts[2], parts[1], parts[0]);
}

// With Sunday as day 1, a Wednesday (4) minus 3 gives the Sunday before it; WeekEnd lands six days
// later, on the Saturday. Both keep the time of day.
DateTime WeekStart(DateTime d) { return d - DayOfWeek(d) + 1; }
DateTime WeekEnd(DateTime d) { return d - DayOfWeek(d) + 7; }

DateTime MonthStart(DateTime d) {
  YMD v = DecodeDate(d);
  return EncodeDate(v.year, v.month, 1) + TimeOf(d);
}

DateTime MonthEnd(DateTime d) {
  YMD v = DecodeDate(d);
  // For February 2024 this gives the 29th, because DaysInMonth applies the leap year rule.
  return EncodeDate(v.year, v.month, DaysInMonth(v.year, v.month)) + TimeOf(d);
}

DateTime NowLocal() {
  std::timespec ts{};
  std::timespec_get(&ts, TIME_UTC);
  std::tm tm{};
  localtime_r(&ts.tv_sec, &tm);
  double day = EncodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  // Local seconds since midnight, including the fraction from the nanoseconds; dividing by 86400
  // turns them into the fraction of a day.
  double secs = tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec + ts.tv_nsec / 1e9;
  return day + secs / 86400.0;
}

std::string LocalTimeText(int64_t unix_ms, const char* format) {
  // The milliseconds below one whole second are dropped before the conversion to local time.
  const std::time_t seconds = static_cast<std::time_t>(unix_ms / 1000);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[64];
  // strftime returns 0 when the text does not fit in 64 bytes, which gives an empty string.
  const size_t n = std::strftime(text, sizeof text, format, &local);
  return std::string(text, n);
}

}  // namespace mrw
