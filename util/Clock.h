#pragma once
// Date-time values: days since 30 December 1899, the fraction being the time of day.
#include <cstdint>
#include <functional>

namespace nimbrel {

using TDateTime = double;

struct TDateTimeParts {
  int Year = 1899, Month = 12, Day = 30, Hour = 0, Minute = 0, Second = 0;
};

// The current local date and time (or the clock installed for tests).
TDateTime Now();
// Tests install a fixed clock; an empty function returns to the system clock.
void SetClockForTests(std::function<TDateTime()> clock);

// Milliseconds of a monotonic clock that also counts the time the process or the machine
// was suspended (CLOCK_BOOTTIME), or the clock installed for tests. The run's time is
// measured with it, so stopping the process never stops a test's clock.
int64_t MonotonicMs();
// Unit tests install their own; an empty function returns to the system clock.
void SetMonotonicClockForTests(std::function<int64_t()> clock);

// Seconds since 1970 (UTC); with a test clock installed, its time read as UTC.
int64_t UnixTime();

TDateTime EncodeDateTime(const TDateTimeParts& parts);
TDateTimeParts DecodeDateTime(TDateTime value);

}  // namespace nimbrel
