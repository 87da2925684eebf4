#pragma once
// The user's regional formats, read from the environment's locale with
// newlocale/nl_langinfo_l. The process's global locale is never changed.
#include <optional>
#include <string>

namespace nimbrel {

struct TLocaleFormats {
  std::string DecimalSeparator;  // "." or ","
  std::string ShortDateFormat;   // strftime form, e.g. "%d.%m.%Y"
  std::string LongTimeFormat;    // strftime form, e.g. "%H:%M:%S"
};

// The formats in force: the override when one is set, else the user's locale
// (a locale without a date or time format gives "%d.%m.%Y" and "%H:%M:%S").
const TLocaleFormats& LocaleFormats();

// Tests fix the formats; nullopt returns to the user's locale.
void SetLocaleFormatsOverride(std::optional<TLocaleFormats> formats);

// Whether the time locale in force (LC_ALL, else LC_TIME, else LANG; nullptr or "" for an
// unset variable) has regional formats: the C and POSIX locales and their "C.*" forms have none.
bool HasRegionalFormats(const char* lcAll, const char* lcTime, const char* lang);

std::string FormatShortDate(int year, int month, int day);
std::string FormatLongTime(int hour, int minute, int second);

}  // namespace nimbrel
