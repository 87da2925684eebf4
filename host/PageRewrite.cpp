#include "host/PageRewrite.h"

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>
#include <strings.h>

#include <algorithm>
#include <string_view>

#include "presentation/Prefixes.h"
#include "util/TextTools.h"

namespace nimbrel::web {

namespace {

// The text up to the first '?' or '#'.
std::string_view WithoutQuery(std::string_view s) {
  return s.substr(0, s.find_first_of("?#"));
}

bool IsAnswerField(std::string_view name) {
  return name.size() >= 5 && SameTextAscii(name.substr(0, 5), "ANSW/");
}

void ScanNode(xmlNode* node, const TPrefixes& prefixes, TPageTargets& targets) {
  for (xmlNode* n = node; n; n = n->next) {
    if (n->type == XML_ELEMENT_NODE) {
      const char* element = reinterpret_cast<const char*>(n->name);
      if (strcasecmp(element, "input") == 0 || strcasecmp(element, "select") == 0 ||
          strcasecmp(element, "textarea") == 0 || strcasecmp(element, "button") == 0) {
        xmlChar* name = xmlGetProp(n, BAD_CAST "name");
        if (name && IsAnswerField(reinterpret_cast<const char*>(name)))
          targets.Answers.insert(LowerAscii(reinterpret_cast<const char*>(name)));
        xmlFree(name);
      }
      for (xmlAttr* a = n->properties; a; a = a->next) {
        const char* attr = reinterpret_cast<const char*>(a->name);
        if (strcasecmp(attr, "href") != 0 && strcasecmp(attr, "action") != 0 &&
            strcasecmp(attr, "formaction") != 0)
          continue;
        xmlChar* raw = xmlNodeListGetString(n->doc, a->children, 1);
        std::string value = raw ? reinterpret_cast<const char*>(raw) : "";
        xmlFree(raw);
        std::string command = prefixes.Command + "/";
        if (value.starts_with(command)) {
          targets.Commands.insert(
              PercentDecode(WithoutQuery(std::string_view(value).substr(command.size())), false));
        } else if (strcasecmp(attr, "href") == 0 && !value.empty() && value[0] != '#' &&
                   !value.starts_with(prefixes.TestResource) &&
                   !value.starts_with(prefixes.SystemResource)) {
          targets.Links.insert(value);
        }
      }
    }
    ScanNode(n->children, prefixes, targets);
  }
}

std::string ReplaceAll(const std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return text;
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (size_t hit; (hit = text.find(from, pos)) != std::string::npos; pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out += to;
  }
  out.append(text, pos, std::string::npos);
  return out;
}

// A package member's name may hold "#" or "?", which the browser would take for the start
// of a fragment or a query and cut off the name; up to the end of the source they are
// escaped, and the test resource handler decodes them again. The page's serialiser has
// already escaped blanks, double quotes and non-ASCII characters, so the source ends at the
// closing quote.
std::string RewriteTestSources(const std::string& html, const std::string& prefix) {
  std::string out;
  out.reserve(html.size());
  size_t pos = 0;
  for (size_t hit; (hit = html.find(prefix, pos)) != std::string::npos;) {
    out.append(html, pos, hit - pos);
    out += "/res/test/";
    pos = hit + prefix.size();
    size_t end = std::min(html.find_first_of("\"<> \t\r\n", pos), html.size());
    for (; pos < end; ++pos) {
      char c = html[pos];
      out += c == '#' ? "%23" : c == '?' ? "%3F" : std::string(1, c);
    }
  }
  out.append(html, pos, std::string::npos);
  return out;
}

// Position after the opening tag whose name is TAG (case-insensitive), or npos.
size_t AfterTag(const std::string& html, std::string_view tag) {
  for (size_t pos = html.find('<'); pos != std::string::npos; pos = html.find('<', pos + 1)) {
    std::string_view rest = std::string_view(html).substr(pos + 1);
    if (rest.size() > tag.size() && SameTextAscii(rest.substr(0, tag.size()), tag)) {
      char next = rest[tag.size()];
      if (next == '>' || next == ' ' || next == '\t' || next == '\r' || next == '\n' ||
          next == '/') {
        size_t close = html.find('>', pos);
        return close == std::string::npos ? std::string::npos : close + 1;
      }
    }
  }
  return std::string::npos;
}

}  // namespace

TPrefixes DefaultPrefixes() {
  return {std::string(CommandPrefix), std::string(TestResourcePrefix),
          std::string(SystemResourcePrefix)};
}

std::string RewritePrefixes(const std::string& html, const TPrefixes& prefixes, uint64_t serial) {
  std::string out =
      ReplaceAll(html, prefixes.Command + "/", "/cmd/" + std::to_string(serial) + "/");
  out = RewriteTestSources(out, prefixes.TestResource + "/");
  return ReplaceAll(out, prefixes.SystemResource + "/", "/res/sys/");
}

std::string ServePage(const std::string& html, const TPrefixes& prefixes, uint64_t serial) {
  std::string page = RewritePrefixes(html, prefixes, serial);
  std::string head = "<meta name=\"nimbrel-page\" content=\"" + std::to_string(serial) +
                     "\"><script src=\"/_host/host.js\" defer></script>";
  size_t at = AfterTag(page, "head");
  if (at == std::string::npos) {
    at = AfterTag(page, "html");
    if (at != std::string::npos) head = "<head>" + head + "</head>";
  }
  if (at == std::string::npos) at = AfterTag(page, "!doctype");
  if (at == std::string::npos) at = 0;
  page.insert(at, head);
  return page;
}

TPageTargets ScanTargets(const std::string& html, const TPrefixes& prefixes) {
  TPageTargets targets;
  htmlDocPtr doc = htmlReadMemory(
      html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
      HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
  if (!doc) return targets;
  ScanNode(xmlDocGetRootElement(doc), prefixes, targets);
  xmlFreeDoc(doc);
  return targets;
}

bool FieldOffered(const TPageTargets& targets, const std::string& field) {
  std::string_view name = std::string_view(field).substr(0, field.find('='));
  return !IsAnswerField(name) || targets.Answers.count(LowerAscii(name)) > 0;
}

}  // namespace nimbrel::web
