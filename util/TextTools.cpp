/*
 * Text helpers for spaces, XML escaping, letter case, numbers, code points and percent-encoding,
 * plus a bound on attributes per XML element. They take UTF-8 and mostly work byte by byte, which
 * is sound because the characters they look for are ASCII and never occur inside a longer UTF-8
 * sequence. ICU steps in for case mapping beyond ASCII, for code points and for comparison by the
 * user's locale. The attribute check scans the raw text without building a tree.
 */
#include "util/TextTools.h"

#include <dlfcn.h>
#include <unicode/locid.h>
#include <unicode/ucol.h>
#include <unicode/unistr.h>
#include <unicode/uvernum.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>

#include "util/Errors.h"

namespace nimbrel {

// Every run of blanks becomes one space, also at the start and the end, and NUL counts as a blank:
// "  a\t\nb " gives " a b ".
std::string CollapseSpaces(std::string_view text) {
  auto blank = [](char c) { return c == '\0' || c == '\t' || c == '\n' || c == '\r' || c == ' '; };
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t run = i;
    while (i < text.size() && !blank(text[i]))
      ++i;
    out.append(text.data() + run, i - run);
    if (i == text.size()) break;
    out += ' ';
    while (i < text.size() && blank(text[i]))
      ++i;
  }
  return out;
}

std::string NormalizeSpace(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  std::string out;
  out.reserve(text.size());
  bool gap = false;
  for (char c : text) {
    if (blank(c)) {
      // A gap is only noted here and written before the next character. Leading blanks leave it
      // false because the output is still empty, and trailing ones are never written, so " a  b "
      // gives "a b".
      gap = !out.empty();
      continue;
    }
    if (gap) out += ' ';
    gap = false;
    out += c;
  }
  return out;
}

namespace {

// Per escape mode, the characters it replaces.
constexpr auto kEscaped = [] {
  // The mode's numeric value is the row index, so a new mode needs another row here.
  std::array<std::array<bool, 256>, 3> escaped{};
  for (auto& table : escaped)
    for (unsigned char c : {'&', '<', '>'})
      table[c] = true;
  escaped[static_cast<int>(TXmlEscape::Quoted)]['"'] = true;
  escaped[static_cast<int>(TXmlEscape::Attribute)]['"'] = true;
  escaped[static_cast<int>(TXmlEscape::Attribute)]['\n'] = true;
  return escaped;
}();

}  // namespace

void AppendEscapedXml(std::string& out, std::string_view text, TXmlEscape how) {
  const auto& escaped = kEscaped[static_cast<int>(how)];
  // Runs without a character to escape are appended whole.
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // The cast keeps bytes from 0x80 up from becoming negative indexes where char is signed.
    if (!escaped[static_cast<unsigned char>(c)]) continue;
    out.append(text.data() + run, i - run);
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += how == TXmlEscape::Quoted ? "&quot;" : "&#34;";
        break;
      // Only a line feed gets here, the one other character the table marks. Written as a
      // reference, it survives the attribute normalisation of an XML parser, which would turn a
      // raw one into a space.
      default:
        out += "&#10;";
        break;
    }
    run = i + 1;
  }
  out.append(text.data() + run, text.size() - run);
}

std::string EscapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  AppendEscapedXml(out, text, TXmlEscape::Quoted);
  return out;
}

std::optional<std::string> FieldValue(const std::vector<std::string>& fields, std::string_view name,
                                      TNameMatch match) {
  const std::string wanted = match == TNameMatch::IgnoreCase ? UpperCase(name) : std::string(name);
  for (const std::string& f : fields) {
    const size_t eq = f.find('=');
    // Without '=' the position is npos, so the whole field is the name and its value is empty.
    // Only the first '=' separates: "a=b=c" gives "b=c" for "a". The first matching field wins.
    const std::string_view n = std::string_view(f).substr(0, eq);
    if (match == TNameMatch::IgnoreCase ? UpperCase(n) == wanted : n == wanted)
      return eq == std::string::npos ? std::string() : f.substr(eq + 1);
  }
  return std::nullopt;
}

std::string Trim(std::string_view text, TTrim what) {
  auto trimmed = [what](char c) {
    // Compared as unsigned, since a signed UTF-8 byte from 0x80 up would be negative and be
    // trimmed as a control character.
    return what == TTrim::Controls ? static_cast<unsigned char>(c) <= 32 : c == ' ' || c == '\t';
  };
  size_t b = 0, e = text.size();
  while (b < e && trimmed(text[b]))
    ++b;
  while (e > b && trimmed(text[e - 1]))
    --e;
  return std::string(text.substr(b, e - b));
}

namespace {
// ICU replaces malformed UTF-8 with U+FFFD, so such input does not come back unchanged from a
// round trip.
icu::UnicodeString FromUtf8(std::string_view s) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}
std::string ToUtf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}
bool IsAscii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}
}  // namespace

// ASCII text takes a short path without ICU. Other text is mapped with the root locale, so the
// result does not depend on the user's language, and its length may change: "ß" becomes "SS".
std::string UpperCase(std::string_view text) {
  if (IsAscii(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return out;
  }
  icu::UnicodeString u = FromUtf8(text);
  u.toUpper(icu::Locale::getRoot());
  return ToUtf8(u);
}

std::string LowerCase(std::string_view text) {
  if (IsAscii(text)) {
    std::string out(text);
    for (char& c : out)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
  }
  icu::UnicodeString u = FromUtf8(text);
  u.toLower(icu::Locale::getRoot());
  return ToUtf8(u);
}

namespace {

// ICU renames its functions by version (ucol_open is ucol_open_72): the name to look up.
#define NIMBREL_ICU_NAME2(name) #name
// The extra level lets the preprocessor expand ICU's renaming first; applying # directly would
// give the plain name without the version.
#define NIMBREL_ICU_NAME(name) NIMBREL_ICU_NAME2(name)

// One collator of the user's locale, at secondary strength: case is ignored, accents are
// not. ICU's collation library is opened on first use instead of being linked: only box
// answers compare this way, and loading it cost every start of every program 1-1.5 ms.
class TLocaleCollator {
 public:
  static const TLocaleCollator& Get() {
    // Built once, on the first comparison, even when several threads arrive together.
    static const TLocaleCollator collator;
    return collator;
  }
  ~TLocaleCollator() {
    if (collator_) close_(collator_);
  }
  TLocaleCollator(const TLocaleCollator&) = delete;
  TLocaleCollator& operator=(const TLocaleCollator&) = delete;

  // Nothing when there is no collator or the comparison fails.
  std::optional<bool> Same(std::string_view a, std::string_view b) const {
    if (!collator_) return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const UCollationResult r = compare_(collator_, a.data(), static_cast<int32_t>(a.size()),
                                        b.data(), static_cast<int32_t>(b.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    return r == UCOL_EQUAL;
  }

 private:
  // Every early return leaves collator_ null, which makes Same give nothing and the destructor
  // skip close_.
  TLocaleCollator() {
    // The library version must be that of the headers, because the function names looked up below
    // carry the same version. The library stays loaded, as the destructor still calls into it.
    void* library = dlopen("libicui18n.so." U_ICU_VERSION_SHORT, RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    auto open = Bind<decltype(&ucol_open)>(library, NIMBREL_ICU_NAME(ucol_open));
    auto setStrength =
        Bind<decltype(&ucol_setStrength)>(library, NIMBREL_ICU_NAME(ucol_setStrength));
    close_ = Bind<decltype(&ucol_close)>(library, NIMBREL_ICU_NAME(ucol_close));
    compare_ = Bind<decltype(&ucol_strcollUTF8)>(library, NIMBREL_ICU_NAME(ucol_strcollUTF8));
    if (!open || !setStrength || !close_ || !compare_) return;
    UErrorCode status = U_ZERO_ERROR;
    // The C and POSIX locales map to en_US_POSIX, whose collation tells letter case apart even
    // at secondary strength; they have no language of their own, so the root rules serve.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getName()) == "en_US_POSIX") locale = icu::Locale::getRoot();
    UCollator* c = open(locale.getName(), &status);
    // Warnings, such as a fallback to a parent locale's rules, are not failures and keep the
    // collator.
    if (U_FAILURE(status) || !c) {
      if (c) close_(c);
      // ICU functions do nothing when handed a failed status, so it is reset before the second
      // attempt with the root rules.
      status = U_ZERO_ERROR;
      c = open(icu::Locale::getRoot().getName(), &status);
      if (U_FAILURE(status) && c) {
        close_(c);
        c = nullptr;
      }
    }
    if (c) setStrength(c, UCOL_SECONDARY);
    collator_ = c;
  }
  template <typename F>
  static F Bind(void* library, const char* name) {
    return reinterpret_cast<F>(dlsym(library, name));
  }

  UCollator* collator_ = nullptr;
  decltype(&ucol_close) close_ = nullptr;
  decltype(&ucol_strcollUTF8) compare_ = nullptr;
};

}  // namespace

bool SameTextLocale(std::string_view a, std::string_view b) {
  // The condition tests whether there is an answer, not what it is: a found difference returns
  // false here, and only a missing answer leads to the lower-case comparison.
  if (std::optional<bool> same = TLocaleCollator::Get().Same(a, b)) return *same;
  return LowerCase(a) == LowerCase(b);
}

// One optional sign and at least one digit, with no blanks: "-7" passes, "", "+" and " 7" do not.
// The length is not limited, so passing does not mean the number fits an int32.
bool IsDecimalInteger(std::string_view text) {
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

std::optional<int32_t> TryStrToInt(std::string_view text) {
  if (!IsDecimalInteger(text)) return std::nullopt;
  // strtoll needs a terminating NUL, which a view does not promise.
  std::string s(text);
  // strtoll sets errno on overflow but never clears it, so an older ERANGE would reject a good
  // number. The int32 bounds are checked separately: "2147483647" passes, "2147483648" gives
  // nothing.
  errno = 0;
  char* end = nullptr;
  long long v = std::strtoll(s.c_str(), &end, 10);
  if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return std::nullopt;
  return static_cast<int32_t>(v);
}

int32_t StrToInt(std::string_view text) {
  if (auto v = TryStrToInt(text)) return *v;
  throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

std::u32string ToCodePoints(std::string_view text) {
  icu::UnicodeString u = FromUtf8(text);
  std::u32string out;
  out.reserve(u.length());
  for (int32_t i = 0; i < u.length();) {
    UChar32 c = u.char32At(i);
    out += static_cast<char32_t>(c);
    // A code point above U+FFFF takes two UTF-16 units, so the step is 2 there and its second half
    // is not read as a character of its own.
    i += U16_LENGTH(c);
  }
  return out;
}

std::string FromCodePoints(std::u32string_view text) {
  icu::UnicodeString u;
  for (char32_t c : text)
    u.append(static_cast<UChar32>(c));
  return ToUtf8(u);
}

std::string LowerAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool SameTextAscii(std::string_view a, std::string_view b) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char x, char y) { return lower(x) == lower(y); });
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%41" gives 4 * 16 + 1 = 65, the letter A. A '%' without two hex digits after it stays as it is.
// Decoded bytes are not scanned again, so "%2541" gives "%41".
std::string PercentDecode(std::string_view text, bool plusAsSpace) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '+' && plusAsSpace) {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
               HexDigit(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

namespace {

// The characters that matter while a tag or declaration is scanned; all others are skipped
// in one tight loop.
constexpr auto kMarkupStops = [] {
  std::array<bool, 256> stops{};
  for (unsigned char c : {'"', '\'', '=', '>', '<', '[', ']'})
    stops[c] = true;
  return stops;
}();

// Scans a tag (declaration false) or a declaration from i to its end, quoted literals
// skipped whole: a tag ends before the next '>' or '<', a declaration after the '>' outside
// its internal subset's brackets. The '=' outside quotes, which in a tag start attributes.
size_t ScanMarkup(std::string_view xml, size_t& i, bool declaration) {
  const size_t n = xml.size();
  size_t equals = 0;
  int depth = 0;
  for (; i < n; ++i) {
    while (i < n && !kMarkupStops[static_cast<unsigned char>(xml[i])])
      ++i;
    if (i == n) break;
    const char c = xml[i];
    if (c == '"' || c == '\'') {
      const size_t close = xml.find(c, i + 1);
      if (close == std::string_view::npos) {
        // A literal that never closes takes the rest of the text, which also ends the caller's
        // loop.
        i = n;
        break;
      }
      // Stops on the closing quote, and the loop's step moves past it. Any '=', '<' or '>' within
      // the literal is thus passed over.
      i = close;
    } else if (c == '=') {
      ++equals;
    } else if (!declaration) {
      // The '<' is left unread so that the caller finds it as the start of the next markup.
      if (c == '>' || c == '<') break;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      // A '>' inside the brackets ends an inner declaration; the outer one ends once the depth is
      // back to 0.
      --depth;
    } else if (c == '>' && depth <= 0) {
      ++i;
      break;
    }
  }
  return equals;
}

}  // namespace

// Gives the largest count of any single tag, not the total: tags with 2, 5 and 1 attributes give
// 5. Comments, CDATA sections and processing instructions are jumped over whole, since an '=' or
// '<' in them is plain text; one that never closes ends the scan.
size_t MostXmlAttributes(std::string_view xml) {
  size_t most = 0;
  size_t i = 0;
  const size_t n = xml.size();
  auto skipPast = [&](std::string_view end) {
    size_t at = xml.find(end, i);
    i = at == std::string_view::npos ? n : at + end.size();
  };
  while (i < n) {
    size_t lt = xml.find('<', i);
    if (lt == std::string_view::npos) break;
    i = lt + 1;
    const char first = i < n ? xml[i] : '\0';
    if (first == '!') {
      const std::string_view rest = xml.substr(i);
      if (rest.starts_with("!--"))
        skipPast("-->");
      else if (rest.starts_with("![CDATA["))
        skipPast("]]>");
      else  // a declaration, with an internal subset in brackets and quoted literals
        ScanMarkup(xml, i, true);
    } else if (first == '?') {
      skipPast("?>");
    } else {
      // A start or end tag: every "=" outside a quoted value starts one attribute.
      most = std::max(most, ScanMarkup(xml, i, false));
    }
  }
  return most;
}

// Exactly kMaxXmlAttributes still passes; one more throws, with the caller's name for the document
// at the start of the message.
void CheckXmlAttributeBound(std::string_view xml, std::string_view what) {
  if (MostXmlAttributes(xml) > kMaxXmlAttributes)
    throw std::runtime_error(std::string(what) + " has an element with more than " +
                             std::to_string(kMaxXmlAttributes) +
                             " attributes, far more than any real document; it is not read");
}

}  // namespace nimbrel
