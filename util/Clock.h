#pragma once
// Date-time values: days since 30 December 1899, the fraction being the time of day.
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

TDateTime EncodeDateTime(const TDateTimeParts& parts);
TDateTimeParts DecodeDateTime(TDateTime value);

}  // namespace nimbrel
