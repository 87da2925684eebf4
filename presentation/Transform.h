#pragma once
// The page transformer: holds the one page document of the player, rewrites the
// image sources of the test's content, applies the view stylesheet with the
// parameters passed so far and keeps the HTML of the last page.
#include <libxml/tree.h>
#include <libxslt/xsltInternals.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/XmlPtr.h"

namespace nimbrel {

class TTransformProcessor {
 public:
  // Uses the built-in stylesheet VIEW_STYLE.
  TTransformProcessor();
  // Uses the given stylesheet text instead (tools and tests).
  explicit TTransformProcessor(std::string stylesheetText);
  ~TTransformProcessor();
  TTransformProcessor(const TTransformProcessor&) = delete;
  TTransformProcessor& operator=(const TTransformProcessor&) = delete;

  // The page document, read and written directly by the shell. Owned here; the
  // pointer changes with NewPage, LoadPage and SetPageDocument.
  xmlDocPtr PageDocument() const { return page_; }

  // Empties the page document: a new one declared version 1.0, encoding utf-8,
  // without a root element (the caller appends it).
  void NewPage();
  // Parses XML bytes (UTF-8 or UTF-16 with a byte-order mark) into the page
  // document, keeping every text node as read; no network, no external DTD.
  // Fails with "Cannot Parse XML" and keeps the previous page; so does a document
  // that declares entities (no page or results document does).
  void LoadPage(std::string_view bytes);
  // The same for UTF-8 text, read as it is whatever encoding its declaration names.
  void LoadPageUtf8(std::string_view text);
  // Takes ownership of a document built elsewhere.
  void SetPageDocument(xmlDocPtr doc);
  // Hands the page document over, leaving an empty one.
  xmlDocPtr ReleasePageDocument();
  // Takes ownership of a document parsed elsewhere, refused as LoadPage refuses one: null
  // or declaring entities fails with "Cannot Parse XML" (the document is freed).
  void TakeParsedPage(xmlDocPtr doc);
  // Declares the page document as version 1.0, encoding utf-8.
  void SetUtf8Declaration();

  // Starts compiling the stylesheet on a thread of its own, so that the first page need
  // not wait for it while the test is read; the first application takes the result.
  void PrepareInBackground();

  // Applies the stylesheet to the page document; fails with
  // "Cannot Apply XSL stylesheet" and keeps the HTML of the previous page.
  void ApplyStylesheet();
  // Prefixes every src attribute of NODE's document with PREFIX and "/".
  static void RewriteImageSources(xmlNodePtr node, std::string_view prefix);
  // Rewrites the image sources with TestResourcePrefix, then applies the
  // stylesheet. Each entry is name=value; a value passed once stays in force
  // until the same name is passed again.
  void Transform();
  void Transform(const std::vector<std::string>& parameters);
  // The same, handing the result tree over instead of writing it, its head naming the
  // encoding as the writer's does; WriteHtml stays that of the last page written.
  xml::TDocPtr TransformToTree(const std::vector<std::string>& parameters);

  // The HTML of the last application, UTF-8; empty before the first.
  const std::string& WriteHtml() const { return html_; }

  // The parameter values passed so far (name → value).
  const std::map<std::string, std::string>& Parameters() const { return params_; }

 private:
  void Prepare();
  void SetParameters(const std::vector<std::string>& parameters);
  xmlDocPtr ApplyToTree();

  std::optional<std::string> stylesheetText_;  // nullopt: the built-in one
  xsltStylesheetPtr style_ = nullptr;
  struct TPending;
  std::unique_ptr<TPending> pending_;  // a compilation under way
  bool prepared_ = false;
  xmlDocPtr page_ = nullptr;
  std::map<std::string, std::string> params_;
  std::string html_;
};

}  // namespace nimbrel
