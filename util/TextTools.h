#pragma once
// Text helpers shared by the model, the parser and the shell. Texts are UTF-8.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace nimbrel {

// Every run of NUL, TAB, LF, CR and SPACE becomes one SPACE (runs at the ends too).
std::string CollapseSpaces(std::string_view text);

// '"' -> &quot;  '&' -> &amp;  '<' -> &lt;  '>' -> &gt;  (the apostrophe stays).
std::string EscapeXml(std::string_view text);

// Removes every character whose code is 32 or less from both ends.
std::string Trim(std::string_view text);

// Only A to Z become a to z: for names compared without regard to ASCII case (package
// members, resources, form fields).
std::string LowerAscii(std::string_view text);
// Equal when only the letter case of ASCII letters differs (names of the protocols and files).
bool SameTextAscii(std::string_view a, std::string_view b);

// Unicode case mapping, independent of the user's locale.
std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);

// Equal without regard to case by the comparison rules of the user's locale.
bool SameTextLocale(std::string_view a, std::string_view b);

// An optional sign followed by decimal digits, nothing else.
bool IsDecimalInteger(std::string_view text);

// Decimal integer conversion; fails with EConvertError
// "'TEXT' is not a valid integer value" (also on overflow of int32).
int32_t StrToInt(std::string_view text);
std::optional<int32_t> TryStrToInt(std::string_view text);

// Unicode code points of a UTF-8 text (invalid bytes become U+FFFD) and back.
std::u32string ToCodePoints(std::string_view text);
std::string FromCodePoints(std::u32string_view text);

// The value of a hexadecimal digit of either case, -1 for any other character.
int HexDigit(char c);

// The most attributes any one element of an XML text carries, by a lexical scan (comments,
// CDATA sections, processing instructions and declarations are passed over; quoted values
// are skipped). Linear in the text, so it can bound what would reach the XML parser's
// quadratic paths (its check for repeated attributes) before parsing.
size_t MostXmlAttributes(std::string_view xml);
// Far above any real document; an element with more is refused before parsing.
inline constexpr size_t kMaxXmlAttributes = 1000;
// Fails with "WHAT has an element with more than 1000 attributes" when the text holds one.
void CheckXmlAttributeBound(std::string_view xml, std::string_view what);

// %XX decoding; '+' becomes a space when plusAsSpace. Malformed escapes stay as written.
std::string PercentDecode(std::string_view text, bool plusAsSpace);

}  // namespace nimbrel
