#include "host/PageRewrite.h"

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/tree.h>
#include <strings.h>

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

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

}  // namespace

TPrefixes DefaultPrefixes() {
  return {std::string(CommandPrefix), std::string(TestResourcePrefix),
          std::string(SystemResourcePrefix)};
}

namespace {

// The attributes that hold addresses: the only places where a prefix is rewritten.
bool IsAddressAttribute(const char* name) {
  return strcasecmp(name, "href") == 0 || strcasecmp(name, "src") == 0 ||
         strcasecmp(name, "action") == 0 || strcasecmp(name, "formaction") == 0;
}

// The member name the browser will ask for: it removes "." and ".." segments from the
// path before it sends it, so "./a.gif" comes as "a.gif".
std::string RequestedMember(std::string_view rest) {
  std::vector<std::string_view> segments;
  std::string_view path = rest;
  for (;;) {
    size_t slash = path.find('/');
    std::string_view seg = path.substr(0, slash);
    if (seg == "..") {
      if (!segments.empty()) segments.pop_back();
    } else if (seg != ".") {
      segments.push_back(seg);
    }
    if (slash == std::string_view::npos) break;
    if (slash + 1 == path.size()) segments.push_back({});
    path.remove_prefix(slash + 1);
  }
  std::string out;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i) out += '/';
    out += segments[i];
  }
  return LowerAscii(PercentDecode(out, false));
}

// A package member's name may hold "#" or "?", which the browser would take for the start
// of a fragment or a query and cut off the name: they are escaped, and TestResource
// decodes them again.
std::string TestSourcePath(std::string_view rest) {
  std::string out = "/res/test/";
  for (char c : rest)
    out += c == '#' ? "%23" : c == '?' ? "%3F" : std::string(1, c);
  return out;
}

std::string AttributeValue(xmlNode* element, xmlAttr* attr) {
  xmlChar* raw = xmlNodeListGetString(element->doc, attr->children, 1);
  std::string value = raw ? reinterpret_cast<const char*>(raw) : "";
  xmlFree(raw);
  return value;
}

// Scans what the page offers and, where SERIAL is given, rewrites the prefixes of its
// address attributes into the host's paths. Text is never touched.
void WalkPage(xmlNode* node, const TPrefixes& prefixes, std::optional<uint64_t> serial,
              TPageTargets& targets) {
  const std::string command = prefixes.Command + "/", test = prefixes.TestResource + "/",
                    system = prefixes.SystemResource + "/";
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
        if (!IsAddressAttribute(attr)) continue;
        std::string value = AttributeValue(n, a);
        std::string_view v = value;
        std::optional<std::string> served;
        if (v.starts_with(command)) {
          std::string_view rest = v.substr(command.size());
          targets.Commands.insert(PercentDecode(WithoutQuery(rest), false));
          if (serial) served = "/cmd/" + std::to_string(*serial) + "/" + std::string(rest);
        } else if (v.starts_with(test)) {
          std::string_view rest = v.substr(test.size());
          targets.Resources.insert(RequestedMember(rest));
          served = TestSourcePath(rest);
        } else if (v.starts_with(system)) {
          served = "/res/sys/" + std::string(v.substr(system.size()));
        } else if (strcasecmp(attr, "href") == 0 && !value.empty() && value[0] != '#' &&
                   !v.starts_with(prefixes.TestResource) &&
                   !v.starts_with(prefixes.SystemResource)) {
          targets.Links.insert(value);
        }
        if (serial && served) xmlSetProp(n, a->name, BAD_CAST served->c_str());
      }
    }
    WalkPage(n->children, prefixes, serial, targets);
  }
}

struct TDocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using TDoc = std::unique_ptr<xmlDoc, TDocFree>;

TDoc ParsePage(const std::string& html) {
  // No default DOCTYPE: one the page lacks would change how the browser lays it out.
  constexpr int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                          HTML_PARSE_NONET | HTML_PARSE_NODEFDTD;
  TDoc doc(htmlReadMemory(html.data(), static_cast<int>(html.size()), nullptr, "UTF-8", options));
  if (!doc || !xmlDocGetRootElement(doc.get())) {
    static const std::string empty = "<html><head></head><body></body></html>";
    doc.reset(
        htmlReadMemory(empty.data(), static_cast<int>(empty.size()), nullptr, "UTF-8", options));
  }
  return doc;
}

std::string WritePage(xmlDoc* doc) {
  xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
  htmlDocContentDumpFormatOutput(out, doc, "UTF-8", 0);
  xmlOutputBufferFlush(out);
  std::string html(reinterpret_cast<const char*>(xmlOutputBufferGetContent(out)),
                   xmlOutputBufferGetSize(out));
  xmlOutputBufferClose(out);
  while (!html.empty() && html.back() == '\n')
    html.pop_back();
  return html;
}

xmlNode* ChildElement(xmlNode* parent, const char* name) {
  for (xmlNode* c = parent ? parent->children : nullptr; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE &&
        strcasecmp(reinterpret_cast<const char*>(c->name), name) == 0)
      return c;
  return nullptr;
}

// The serial and the host script (a file, never inline), first in the head.
void AddHostScript(xmlDoc* doc, uint64_t serial) {
  xmlNode* root = xmlDocGetRootElement(doc);
  xmlNode* head = ChildElement(root, "head");
  if (!head) {
    head = xmlNewDocNode(doc, nullptr, BAD_CAST "head", nullptr);
    if (root->children)
      xmlAddPrevSibling(root->children, head);
    else
      xmlAddChild(root, head);
  }
  xmlNode* meta = xmlNewDocNode(doc, nullptr, BAD_CAST "meta", nullptr);
  xmlNewProp(meta, BAD_CAST "name", BAD_CAST "nimbrel-page");
  xmlNewProp(meta, BAD_CAST "content", BAD_CAST std::to_string(serial).c_str());
  xmlNode* script = xmlNewDocNode(doc, nullptr, BAD_CAST "script", BAD_CAST "");
  xmlNewProp(script, BAD_CAST "src", BAD_CAST "/_host/host.js");
  xmlNewProp(script, BAD_CAST "defer", nullptr);
  if (head->children) {
    xmlAddPrevSibling(head->children, meta);
  } else {
    xmlAddChild(head, meta);
  }
  xmlAddNextSibling(meta, script);
}

}  // namespace

TServedPage PreparePage(const std::string& html, const TPrefixes& prefixes, uint64_t serial,
                        bool withScript) {
  TServedPage page;
  TDoc doc = ParsePage(html);
  WalkPage(xmlDocGetRootElement(doc.get()), prefixes, serial, page.Targets);
  if (withScript) AddHostScript(doc.get(), serial);
  page.Html = WritePage(doc.get());
  return page;
}

std::string RewritePrefixes(const std::string& html, const TPrefixes& prefixes, uint64_t serial) {
  return PreparePage(html, prefixes, serial, false).Html;
}

bool FieldOffered(const TPageTargets& targets, const std::string& field) {
  std::string_view name = std::string_view(field).substr(0, field.find('='));
  return !IsAnswerField(name) || targets.Answers.count(LowerAscii(name)) > 0;
}

TPageTargets ScanTargets(const std::string& html, const TPrefixes& prefixes) {
  TPageTargets targets;
  TDoc doc = ParsePage(html);
  WalkPage(xmlDocGetRootElement(doc.get()), prefixes, std::nullopt, targets);
  return targets;
}

std::string ServePage(const std::string& html, const TPrefixes& prefixes, uint64_t serial) {
  return PreparePage(html, prefixes, serial, true).Html;
}

}  // namespace nimbrel::web
