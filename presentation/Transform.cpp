#include "presentation/Transform.h"

#include <libxml/HTMLtree.h>
#include <libxml/hash.h>
#include <libxml/parser.h>
#include <libxslt/imports.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/variables.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "presentation/Prefixes.h"
#include "presentation/RunPage.h"
#include "resources/BuiltinResources.h"
#include "util/ScopeGuard.h"
#include "util/XmlFold.h"
#include "util/XmlLines.h"

namespace nimbrel {

namespace {

constexpr const char* kCannotApply = "Cannot Apply XSL stylesheet";

// Transformation messages would otherwise go to standard error; the failure
// itself is reported by the exception.
void Silent(void*, const char*, ...) {}

xmlDocPtr ParseXml(std::string_view bytes, int extraOptions, const char* encoding = nullptr) {
  return xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, encoding,
                       XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | extraOptions);
}

xmlDocPtr NewEmptyDocument() {
  xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
  doc->encoding = xmlStrdup(BAD_CAST "utf-8");
  return doc;
}

// Page content is never meant to reach files or the network from the stylesheet.
xsltSecurityPrefsPtr SecurityPrefs() {
  static xsltSecurityPrefsPtr prefs = [] {
    xsltSecurityPrefsPtr p = xsltNewSecurityPrefs();
    xsltSetSecurityPrefs(p, XSLT_SECPREF_WRITE_FILE, xsltSecurityForbid);
    xsltSetSecurityPrefs(p, XSLT_SECPREF_CREATE_DIRECTORY, xsltSecurityForbid);
    xsltSetSecurityPrefs(p, XSLT_SECPREF_READ_NETWORK, xsltSecurityForbid);
    xsltSetSecurityPrefs(p, XSLT_SECPREF_WRITE_NETWORK, xsltSecurityForbid);
    return p;
  }();
  return prefs;
}

// Page and results documents never declare entities. One that does is not ours: its
// references would be expanded at every use during the transformation, beyond the limits
// the parser keeps, so a small file could grow into gigabytes.
bool DeclaresEntities(xmlDocPtr doc) {
  xmlDtdPtr dtd = doc->intSubset;
  return dtd && dtd->entities && xmlHashSize(static_cast<xmlHashTablePtr>(dtd->entities)) > 0;
}

xsltStylesheetPtr Compile(std::string_view text) {
  xmlDocPtr doc = ParseXml(text, XML_PARSE_NOENT | XML_PARSE_NOCDATA);
  if (!doc) return nullptr;
  // Compilation messages go nowhere; a failure shows as the application's failure.
  xmlGenericErrorFunc savedFunc = xsltGenericError;
  void* savedContext = xsltGenericErrorContext;
  xsltSetGenericErrorFunc(nullptr, Silent);
  xsltStylesheetPtr style = xsltParseStylesheetDoc(doc);
  xsltSetGenericErrorFunc(savedContext, savedFunc);
  if (!style) xmlFreeDoc(doc);
  return style;
}

}  // namespace

struct TTransformProcessor::TPending {
  std::thread thread;
  xsltStylesheetPtr style = nullptr;
  std::exception_ptr error;
  ~TPending() {
    if (thread.joinable()) thread.join();
    if (style) xsltFreeStylesheet(style);
  }
};

TTransformProcessor::TTransformProcessor() : page_(NewEmptyDocument()) {}

TTransformProcessor::TTransformProcessor(std::string stylesheetText)
    : stylesheetText_(std::move(stylesheetText)), page_(NewEmptyDocument()) {}

TTransformProcessor::~TTransformProcessor() {
  if (style_) xsltFreeStylesheet(style_);
  if (page_) xmlFreeDoc(page_);
  if (result_) xmlFreeDoc(result_);
}

void TTransformProcessor::NewPage() {
  SetPageDocument(NewEmptyDocument());
}

xml::TDocPtr TTransformProcessor::ReleasePage() {
  xml::TDocPtr page(page_);
  page_ = NewEmptyDocument();
  return page;
}

void TTransformProcessor::LoadPage(std::string_view bytes) {
  TakeParsedPage(ParseXml(bytes, 0));
}

void TTransformProcessor::LoadPageUtf8(std::string_view text) {
  TakeParsedPage(ParseXml(text, XML_PARSE_IGNORE_ENC, "UTF-8"));
}

bool TTransformProcessor::LoadPageLines(const std::vector<std::string>& lines) {
  xml::TDocPtr doc = xml::ReadLines(lines);
  if (!doc) return false;
  SetPageDocument(doc.release());
  return true;
}

void TTransformProcessor::TakeParsedPage(xmlDocPtr doc) {
  if (doc && DeclaresEntities(doc)) {
    xmlFreeDoc(doc);
    doc = nullptr;
  }
  if (!doc) throw std::runtime_error("Cannot Parse XML");
  SetPageDocument(doc);
}

void TTransformProcessor::SetPageDocument(xmlDocPtr doc) {
  if (doc == page_) return;
  if (page_) xmlFreeDoc(page_);
  page_ = doc ? doc : NewEmptyDocument();
}

xmlDocPtr TTransformProcessor::ReleasePageDocument() {
  xmlDocPtr doc = page_;
  page_ = NewEmptyDocument();
  return doc;
}

void TTransformProcessor::SetUtf8Declaration() {
  if (page_->version) xmlFree(const_cast<xmlChar*>(page_->version));
  page_->version = xmlStrdup(BAD_CAST "1.0");
  if (page_->encoding) xmlFree(const_cast<xmlChar*>(page_->encoding));
  page_->encoding = xmlStrdup(BAD_CAST "utf-8");
}

// The stylesheet never changes while the program runs, so it is compiled once.
void TTransformProcessor::Prepare() {
  if (pending_) {
    std::unique_ptr<TPending> pending = std::move(pending_);
    pending->thread.join();
    if (pending->error) std::rethrow_exception(pending->error);
    style_ = std::exchange(pending->style, nullptr);
    return;
  }
  if (prepared_) return;
  prepared_ = true;
  style_ =
      Compile(stylesheetText_ ? std::string_view(*stylesheetText_) : resources::Get("view_style"));
}

void TTransformProcessor::PrepareInBackground() {
  if (prepared_) return;
  // Set up once here: libxml2 and libxslt initialise their globals on first use, which must
  // not happen on two threads at a time.
  xmlInitParser();
  xsltInit();
  auto pending = std::make_unique<TPending>();
  const std::string_view text =
      stylesheetText_ ? std::string_view(*stylesheetText_) : resources::Get("view_style");
  TPending* p = pending.get();
  try {
    pending->thread = std::thread([p, text] {
      try {
        p->style = Compile(text);
      } catch (...) {
        p->error = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
    return;  // no thread to be had: the first page compiles it
  }
  prepared_ = true;
  pending_ = std::move(pending);
}

xmlDocPtr TTransformProcessor::ApplyToTree() {
  Prepare();
  if (!style_) throw std::runtime_error(kCannotApply);
  drawnDirectly_ = false;
  if (direct_ && !stylesheetText_) {
    if (!drawer_) {
      // The style text of the pages is the stylesheet's own, read once.
      xml::TStringPtr css = StylesheetVariable(style_->doc, "css");
      if (!css) {
        direct_ = false;
        return ApplyToTree();
      }
      drawer_ = std::make_unique<TRunPageDrawer>(xml::Str(css.get()));
    }
    if (xml::TDocPtr doc = drawer_->Draw(page_, params_)) {
      drawnDirectly_ = true;
      return doc.release();
    }
  }

  xsltTransformContextPtr ctxt = xsltNewTransformContext(style_, page_);
  if (!ctxt) throw std::runtime_error(kCannotApply);
  xsltSetTransformErrorFunc(ctxt, nullptr, Silent);
  xsltSetCtxtSecurityPrefs(SecurityPrefs(), ctxt);

  // Values go in as string parameters, never as XPath text.
  std::vector<const char*> params;
  params.reserve(params_.size() * 2 + 1);
  for (const auto& [name, value] : params_) {
    params.push_back(name.c_str());
    params.push_back(value.c_str());
  }
  params.push_back(nullptr);
  xmlDocPtr result = nullptr;
  if (xsltQuoteUserParams(ctxt, params.data()) == 0)
    result = xsltApplyStylesheetUser(style_, page_, nullptr, nullptr, nullptr, ctxt);
  bool failed = !result || ctxt->state == XSLT_STATE_ERROR || ctxt->state == XSLT_STATE_STOPPED;
  xsltFreeTransformContext(ctxt);
  if (failed) {
    if (result) xmlFreeDoc(result);
    throw std::runtime_error(kCannotApply);
  }
  return result;
}

void TTransformProcessor::ApplyStylesheet() {
  Apply();
  if (OnTransformed) OnTransformed(page_);
}

void TTransformProcessor::Apply() {
  xmlDocPtr result = ApplyToTree();
  if (result_) xmlFreeDoc(result_);
  result_ = result;
  html_.clear();
  written_ = false;
}

const std::string& TTransformProcessor::WriteHtml() const {
  if (written_) return html_;
  html_ = WriteResult(result_);
  written_ = true;
  // The text is the page from now on; the tree would only double its memory.
  xmlFreeDoc(result_);
  result_ = nullptr;
  return html_;
}

std::string TTransformProcessor::WriteResult(xmlDocPtr result) const {
  xmlChar* out = nullptr;
  int len = 0;
  if (!style_ || !result || xsltSaveResultToString(&out, &len, result, style_) != 0) {
    if (out) xmlFree(out);
    throw std::runtime_error(kCannotApply);
  }
  std::string html(out ? reinterpret_cast<const char*>(out) : "", out ? len : 0);
  if (out) xmlFree(out);
  return html;
}

// The writer names the encoding in the head; so does a tree handed over.
void TTransformProcessor::NameEncoding(xmlDocPtr result) const {
  const xmlChar* encoding = nullptr;
  XSLT_GET_IMPORT_PTR(encoding, style_, encoding)
  if (result->type == XML_HTML_DOCUMENT_NODE)
    htmlSetMetaEncoding(result, encoding ? encoding : BAD_CAST "UTF-8");
}

void TTransformProcessor::KeepHtml(std::string html) {
  if (result_) xmlFreeDoc(result_);
  result_ = nullptr;
  html_ = std::move(html);
  written_ = true;
}

std::string TTransformProcessor::TakeHtml() {
  WriteHtml();
  return std::exchange(html_, std::string());
}

xmlDocPtr TTransformProcessor::TakeResult() {
  if (written_ || !result_ || result_->type != XML_HTML_DOCUMENT_NODE) return nullptr;
  const xmlChar* method = nullptr;
  XSLT_GET_IMPORT_PTR(method, style_, method)
  if (!method || !xmlStrEqual(method, BAD_CAST "html")) return nullptr;
  NameEncoding(result_);
  xmlDocPtr doc = result_;
  result_ = nullptr;
  html_.clear();
  written_ = true;
  return doc;
}

xml::TDocPtr TTransformProcessor::TransformToTree(const std::vector<std::string>& parameters) {
  RewriteImageSources(xmlDocGetRootElement(page_), TestResourcePrefix);
  SetParameters(parameters);
  xml::TDocPtr result(ApplyToTree());
  NameEncoding(result.get());
  if (OnTransformed) OnTransformed(page_);
  return result;
}

// One walk over the elements: an XPath query would first collect every attribute of a big
// document in a node set.
namespace {

void RewriteElementSources(xmlNodePtr n, std::string_view prefix, std::string& value) {
  for (xmlAttrPtr attr = n->properties; attr; attr = attr->next) {
    if (attr->ns || !xmlStrEqual(attr->name, BAD_CAST "src")) continue;
    xmlChar* old = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(attr));
    value.assign(prefix);
    value += '/';
    if (old) value += reinterpret_cast<const char*>(old);
    xmlFree(old);
    // xmlSetNsProp stores the value as plain text, so "&" or "<" stay as they are.
    xmlSetNsProp(n, nullptr, attr->name, BAD_CAST value.c_str());
  }
}

// The image sources of ELEMENT and everything below it.
void RewriteSourcesBelow(xmlNodePtr element, std::string_view prefix) {
  std::string value;
  for (xmlNodePtr n = element; n; n = xml::NextBelow(n, element)) {
    if (n->type == XML_ELEMENT_NODE) RewriteElementSources(n, prefix, value);
  }
}

}  // namespace

void TTransformProcessor::RewriteImageSources(xmlNodePtr node, std::string_view prefix) {
  if (!node || !node->doc) return;
  // Every element of the document in document order, as "//@src" finds them.
  RewriteSourcesBelow(xmlDocGetRootElement(node->doc), prefix);
}

// A fold back in its place by hand: xmlAddPrevSibling and xmlAddChild would merge it into
// the text beside it.
void TTransformProcessor::LinkFold(const TPart& p) {
  xmlNodePtr n = p.Node;
  n->parent = p.Parent;
  n->next = p.Next;
  n->prev = p.Next ? p.Next->prev : p.Parent->last;
  if (n->prev)
    n->prev->next = n;
  else
    p.Parent->children = n;
  if (p.Next)
    p.Next->prev = n;
  else
    p.Parent->last = n;
}

void TTransformProcessor::UnfoldParts(std::vector<TPart>& parts) {
  for (TPart& p : parts) {
    if (!p.Folded) continue;
    xmlNodePtr element = xml::Unfold(p.Node, p.Parent);
    if (!element) throw std::runtime_error("Cannot Apply XSL stylesheet");
    RewriteSourcesBelow(element, TestResourcePrefix);
    xmlNodePtr fold = p.Node;
    if (fold->parent) {
      xmlAddPrevSibling(fold, element);
      xmlUnlinkNode(fold);
    }
    xmlFreeNode(fold);
    p.Node = element;
    p.Folded = false;
  }
}

void TTransformProcessor::Transform() {
  RewriteImageSources(xmlDocGetRootElement(page_), TestResourcePrefix);
  ApplyStylesheet();
}

void TTransformProcessor::Transform(const std::vector<std::string>& parameters) {
  RewriteImageSources(xmlDocGetRootElement(page_), TestResourcePrefix);
  SetParameters(parameters);
  ApplyStylesheet();
}

void TTransformProcessor::SetParameters(const std::vector<std::string>& parameters) {
  // Every page passes the same settings: read once, they would change nothing the next time.
  if (parameters == lastParameters_) return;
  for (const std::string& entry : parameters) {
    auto eq = entry.find('=');
    std::string name = entry.substr(0, eq);
    // A name that cannot name a stylesheet parameter would fail every later page; the
    // view stylesheet's parameters have no namespace, and a prefix would name one.
    if (xmlValidateNCName(BAD_CAST name.c_str(), 0) != 0) continue;
    params_[name] = eq == std::string::npos ? std::string() : entry.substr(eq + 1);
  }
  lastParameters_ = parameters;
}

std::optional<std::string> TTransformProcessor::LastText(const TTreeWriter& writer) {
  if (!writer) {
    WriteHtml();
    return std::exchange(html_, std::string());
  }
  xml::TDocPtr tree(TakeResult());
  if (!tree) return std::nullopt;
  return writer(std::move(tree));
}

std::optional<std::string> TTransformProcessor::GroupBlocks(const std::vector<TPart>& parts,
                                                            size_t from, size_t to,
                                                            const std::string& base, size_t& split,
                                                            const TTreeWriter& writer) {
  // A folded part's element is opened for its group alone.
  std::vector<xmlNodePtr> nodes(to - from, nullptr);
  TScopeGuard unlink([&] {
    for (size_t i = from; i < to; ++i) {
      xmlNodePtr n = nodes[i - from];
      if (!n) continue;
      xmlUnlinkNode(n);
      if (parts[i].Folded) xmlFreeNode(n);
    }
  });
  // The folds of one parent are read in one parse.
  for (size_t i = from; i < to;) {
    size_t end = i + 1;
    if (parts[i].Folded) {
      std::vector<const xmlNode*> folds = {parts[i].Node};
      for (; end < to && parts[end].Folded && parts[end].Parent == parts[i].Parent; ++end)
        folds.push_back(parts[end].Node);
      std::vector<xmlNodePtr> opened = xml::UnfoldAll(folds, parts[i].Parent);
      for (size_t k = i; k < end; ++k) {
        xmlNodePtr n = opened.empty() ? xml::Unfold(parts[k].Node, parts[k].Parent) : opened[k - i];
        if (!n) return std::nullopt;
        RewriteSourcesBelow(n, TestResourcePrefix);
        nodes[k - from] = n;
      }
    } else {
      nodes[i - from] = parts[i].Node;
    }
    for (; i < end; ++i)
      if (parts[i].Next)
        xmlAddPrevSibling(parts[i].Next, nodes[i - from]);
      else
        xmlAddChild(parts[i].Parent, nodes[i - from]);
  }
  Apply();
  const std::optional<std::string> text = LastText(writer);
  if (!text || text->size() < base.size()) return std::nullopt;
  const std::string& html = *text;
  const size_t added = html.size() - base.size();
  if (split == std::string::npos)
    split = static_cast<size_t>(
        std::mismatch(base.begin(), base.end(), html.begin(), html.begin() + base.size()).first -
        base.begin());
  if (html.compare(0, split, base, 0, split) != 0 ||
      html.compare(split + added, std::string::npos, base, split, std::string::npos) != 0)
    return std::nullopt;
  return html.substr(split, added);
}

std::optional<std::string> TTransformProcessor::DrawInGroups(const std::vector<TPart>& parts,
                                                             size_t group,
                                                             const TTreeWriter& writer) {
  for (const TPart& p : parts)
    xmlUnlinkNode(p.Node);
  // Back in their places however this ends, and in document order again for XPath.
  TScopeGuard relink([&] {
    for (const TPart& p : parts)
      if (p.Folded)
        LinkFold(p);
      else if (p.Next)
        xmlAddPrevSibling(p.Next, p.Node);
      else
        xmlAddChild(p.Parent, p.Node);
    xmlXPathOrderDocElems(page_);
  });
  Apply();
  std::optional<std::string> rest = LastText(writer);
  if (!rest) return std::nullopt;
  const std::string base = std::move(*rest);
  size_t split = std::string::npos;
  // Two blocks drawn apart must be the two drawn together: neither numbered by its
  // place, nor wrapped once for all.
  std::optional<std::string> one = GroupBlocks(parts, 0, 1, base, split, writer);
  std::optional<std::string> two =
      one ? GroupBlocks(parts, 1, 2, base, split, writer) : std::nullopt;
  std::optional<std::string> both =
      two ? GroupBlocks(parts, 0, 2, base, split, writer) : std::nullopt;
  if (!both || *both != *one + *two) return std::nullopt;
  // Joined at the end to the exact size: the page is held while the host reads it.
  std::vector<std::string> blocks;
  size_t size = base.size();
  for (size_t from = 0; from < parts.size(); from += group) {
    std::optional<std::string> more =
        GroupBlocks(parts, from, std::min(from + group, parts.size()), base, split, writer);
    if (!more) return std::nullopt;
    size += more->size();
    blocks.push_back(std::move(*more));
  }
  std::string out;
  out.reserve(size);
  out.assign(base, 0, split);
  for (std::string& b : blocks)
    out += std::exchange(b, std::string());
  out.append(base, split, std::string::npos);
  return out;
}

bool TTransformProcessor::TransformInGroups(std::string_view parent, std::string_view part,
                                            size_t group, const TTreeWriter& writer) {
  RewriteImageSources(xmlDocGetRootElement(page_), TestResourcePrefix);
  auto named = [](xmlNodePtr n, std::string_view name) {
    return n->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(n->name);
  };
  std::vector<TPart> parts;
  if (xmlNodePtr root = xmlDocGetRootElement(page_))
    for (xmlNodePtr p = root->children; p; p = p->next) {
      if (!named(p, parent)) continue;
      size_t waiting = parts.size();
      for (xmlNodePtr n = p->children; n; n = n->next)
        if (named(n, part) || xml::IsFolded(n)) {
          parts.push_back({n, p, nullptr, xml::IsFolded(n)});
        } else {
          for (; waiting < parts.size(); ++waiting)
            parts[waiting].Next = n;
        }
    }
  if (group < 2 || parts.size() <= group) {
    UnfoldParts(parts);
    ApplyStylesheet();
    return false;
  }

  WriteHtml();  // what stays when drawing fails: that page's HTML
  std::string previous = std::move(html_);
  std::optional<std::string> out;
  bool byWriter = false;
  {
    TScopeGuard keepPrevious([&] { KeepHtml(std::move(previous)); });
    if (writer) {
      out = DrawInGroups(parts, group, writer);
      byWriter = out.has_value();
    }
    // A tree the writer could not write: the page's HTML, drawn in groups all the same.
    if (!out) out = DrawInGroups(parts, group, nullptr);
    keepPrevious.Dismiss();
  }
  if (!out) {
    KeepHtml(std::move(previous));
    UnfoldParts(parts);
    ApplyStylesheet();
    return false;
  }
  KeepHtml(std::move(*out));
  if (OnTransformed) {
    UnfoldParts(parts);
    OnTransformed(page_);
  }
  return byWriter;
}

}  // namespace nimbrel
