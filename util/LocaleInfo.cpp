/*
 * Turns dates and times into text with strftime patterns. The patterns come from the override if
 * one is set, otherwise from the user's locale, which is read once on first need and then kept for
 * the run. Both the patterns and the names they produce use the same locale object, so the global
 * locale plays no part.
 */
#include "util/LocaleInfo.h"

#include <langinfo.h>
#include <locale.h>

#include <ctime>
#include <mutex>

namespace nimbrel {

namespace {

std::optional<TLocaleFormats> g_override;

locale_t UserLocale() {
  static locale_t loc = [] {
    locale_t l = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
    if (!l) l = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

TLocaleFormats ReadUserFormats() {
  TLocaleFormats f{".", "%d.%m.%Y", "%H:%M:%S"};
  locale_t loc = UserLocale();
  if (!loc) return f;
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  if (radix && *radix) f.DecimalSeparator = radix;
  if (HasRegionalFormats(getenv("LC_ALL"), getenv("LC_TIME"), getenv("LANG"))) {
    const char* d = nl_langinfo_l(D_FMT, loc);
    const char* t = nl_langinfo_l(T_FMT, loc);
    if (d && *d) f.ShortDateFormat = d;
    if (t && *t) f.LongTimeFormat = t;
  }
  return f;
}

std::string Format(const std::string& format, const std::tm& tm) {
  char buf[128];
  // strftime_l gives 0 when the result does not fit, so such a text comes out empty.
  size_t n = strftime_l(buf, sizeof buf, format.c_str(), &tm, UserLocale());
  return std::string(buf, n);
}

}  // namespace

bool HasRegionalFormats(const char* lcAll, const char* lcTime, const char* lang) {
  const char* name = nullptr;
  // The first variable that is set and not empty decides alone: with LC_ALL empty, LC_TIME
  // "C.UTF-8" and LANG "de_DE.UTF-8" the answer is false.
  for (const char* v : {lcAll, lcTime, lang})
    if (v && *v) {
      name = v;
      break;
    }
  if (!name) return false;
  std::string n(name);
  return !(n == "C" || n == "POSIX" || n.rfind("C.", 0) == 0);
}

const TLocaleFormats& LocaleFormats() {
  if (g_override) return *g_override;
  static const TLocaleFormats user = ReadUserFormats();
  return user;
}

void SetLocaleFormatsOverride(std::optional<TLocaleFormats> formats) {
  g_override = std::move(formats);
}

std::string FormatShortDate(int year, int month, int day) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  return Format(LocaleFormats().ShortDateFormat, tm);
}

std::string FormatLongTime(int hour, int minute, int second) {
  std::tm tm{};
  // Year 100 counts from 1900; with day 1 this makes a valid date, 1 January 2000, around the
  // time.
  tm.tm_year = 100;
  tm.tm_mday = 1;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return Format(LocaleFormats().LongTimeFormat, tm);
}

}  // namespace nimbrel
