#pragma once
// Text helpers shared by the model, the parser and the shell. Texts are UTF-8.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

// Every run of NUL, TAB, LF, CR and SPACE becomes one SPACE (runs at the ends too).
std::string CollapseSpaces(std::string_view text);
// XML's white space (SPACE, TAB, LF, CR) gone from both ends and every run of it inside one
// SPACE, as XPath's normalize-space() gives.
std::string NormalizeSpace(std::string_view text);

// '"' -> &quot;  '&' -> &amp;  '<' -> &lt;  '>' -> &gt;  (the apostrophe stays).
std::string EscapeXml(std::string_view text);
// What XML escaping writes besides "&amp;", "&lt;" and "&gt;": Quoted adds "&quot;" (as
// EscapeXml does); Attribute writes '"' as "&#34;" and LF as "&#10;" (attribute values as
// the test's markup is written out); Text nothing more (its text nodes).
enum class TXmlEscape { Text, Quoted, Attribute };
void AppendEscapedXml(std::string& out, std::string_view text, TXmlEscape how);

// The value of the first "name=value" entry (the text after its first "=") whose name
// matches; nothing when none does. TNameMatch::IgnoreCase compares the upper-cased names (the
// shell's form fields), TNameMatch::Exact the bytes (the web host's own requests).
enum class TNameMatch { Exact, IgnoreCase };
std::optional<std::string> FieldValue(const std::vector<std::string>& fields, std::string_view name,
                                      TNameMatch match);

// What Trim removes from both ends: every character whose code is 32 or less, or only
// blanks and tabs (the INI store's values, the parts of a Cookie header).
enum class TTrim { Controls, Blanks };
std::string Trim(std::string_view text, TTrim what = TTrim::Controls);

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
