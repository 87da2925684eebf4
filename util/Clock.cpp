/*
 * Turns calendar dates into fractional day counts from 30 December 1899 and back, and reads the
 * system clocks. Now takes local time through EncodeDateTime, whereas UnixTime and MonotonicMs
 * read their own sources. Two shared functions replace these readings when set: one serves both
 * Now and UnixTime, the other MonotonicMs alone.
 */
#include "util/Clock.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include <time.h>

namespace nimbrel {

namespace {
std::function<TDateTime()> g_clock;
std::function<int64_t()> g_monotonic;

// Days from 1970-01-01 for a civil date (proleptic Gregorian).
long long DaysFromCivil(long long y, unsigned m, unsigned d) {
  // The year is counted from March, so a leap day comes last and shifts no other month.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1 January 1970 the era is 4, its year 369 and the day 306, so 584388 + 135080 - 719468
  // gives 0.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long z, int& y, int& m, int& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long yy = static_cast<long long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

const long long kEpochOffset = DaysFromCivil(1899, 12, 30);  // negative
}  // namespace

TDateTime Now() {
  if (g_clock) return g_clock();
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  TDateTimeParts p{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  return EncodeDateTime(p);
}

void SetClockForTests(std::function<TDateTime()> clock) {
  g_clock = std::move(clock);
}

int64_t UnixTime() {
  // 25569 is -kEpochOffset, the days from 30 December 1899 to 1 January 1970.
  if (g_clock) return std::llround((g_clock() - 25569.0) * 86400.0);
  return static_cast<int64_t>(std::time(nullptr));
}

int64_t MonotonicMs() {
  if (g_monotonic) return g_monotonic();
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return int64_t{ts.tv_sec} * 1000 + ts.tv_nsec / 1000000;
}

void SetMonotonicClockForTests(std::function<int64_t()> clock) {
  g_monotonic = std::move(clock);
}

TDateTime EncodeDateTime(const TDateTimeParts& p) {
  long long days =
      DaysFromCivil(p.Year, static_cast<unsigned>(p.Month), static_cast<unsigned>(p.Day)) -
      kEpochOffset;
  return static_cast<double>(days) + (p.Hour * 3600 + p.Minute * 60 + p.Second) / 86400.0;
}

TDateTimeParts DecodeDateTime(TDateTime value) {
  // Round to the nearest second first so that 09:05:07 does not read 09:05:06.
  long long totalSeconds = std::llround(value * 86400.0);
  long long days = totalSeconds / 86400;
  long long secs = totalSeconds % 86400;
  // Division truncates toward zero, so times before the epoch need a borrowed day: -0.25 is -21600
  // seconds, which becomes day -1 at 64800 seconds, 18:00 on 29 December 1899.
  if (secs < 0) {
    secs += 86400;
    --days;
  }
  TDateTimeParts p;
  CivilFromDays(days + kEpochOffset, p.Year, p.Month, p.Day);
  p.Hour = static_cast<int>(secs / 3600);
  p.Minute = static_cast<int>(secs / 60 % 60);
  p.Second = static_cast<int>(secs % 60);
  return p;
}

}  // namespace nimbrel
