#pragma once
// The page transformer: holds the one page document of the player, rewrites the
// image sources of the test's content, applies the view stylesheet with the
// parameters passed so far and keeps the HTML of the last page.
#include <libxml/tree.h>
#include <libxslt/xsltInternals.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "util/XmlPtr.h"

namespace nimbrel {

class TRunPageDrawer;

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
  // The same, handing the page document over instead of freeing it.
  xml::TDocPtr ReleasePage();
  // Parses XML bytes (UTF-8 or UTF-16 with a byte-order mark) into the page
  // document, keeping every text node as read; no network, no external DTD.
  // Fails with "Cannot Parse XML" and keeps the previous page; so does a document
  // that declares entities (no page or results document does).
  void LoadPage(std::string_view bytes);
  // The same for UTF-8 text, read as it is whatever encoding its declaration names.
  void LoadPageUtf8(std::string_view text);
  // LoadPageUtf8 and SetUtf8Declaration of the text of LINES (each followed by CR LF), built
  // from the lines without that text (util/XmlLines.h); false, changing nothing, when the
  // lines must be parsed as text.
  bool LoadPageLines(const std::vector<std::string>& lines);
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
  // How a caller writes a result tree (an HTML document named as TakeResult names it),
  // which it takes over; nullopt when it cannot write that tree.
  using TTreeWriter = std::function<std::optional<std::string>(xml::TDocPtr result)>;
  // Transform() for a page that draws one block for each element named PART under the
  // root's children named PARENT: GROUP of them at a time are transformed beside the rest
  // of the document, so that the result tree of the whole page is never held at once.
  // The HTML is that of Transform(); a page whose HTML is not the rest's with the blocks
  // put in one place (checked on every group, and on the first two blocks drawn apart and
  // together) is transformed whole. Each block must depend on its element alone, never on
  // the other PART elements. Folded PART elements (util/XmlFold.h) are opened only while
  // their group is drawn, and put back in place before a whole transformation or
  // OnTransformed.
  // With WRITER every result tree is written by it instead, and the text kept (TakeHtml)
  // is WRITER's of the whole page, put together the same way; true then. False when the
  // text is the page's own HTML, or the page was transformed whole (its tree waiting for
  // TakeResult): WRITER failed on a tree, or the page does not split so.
  bool TransformInGroups(std::string_view parent, std::string_view part, size_t group,
                         const TTreeWriter& writer = nullptr);

  // The HTML of the last application, UTF-8; empty before the first. Written from the
  // result tree on first use, so a host that takes the tree writes nothing twice.
  const std::string& WriteHtml() const;
  // Hands the HTML of the last application over, leaving it empty: a page handed on need
  // not be held twice.
  std::string TakeHtml();
  // Hands over the result tree of the last application (an HTML document, its
  // content-type meta set as the HTML writer sets it) to a host that writes the page
  // itself; nullptr when WriteHtml came first, the page was drawn in groups or the output
  // is not HTML. WriteHtml is then empty until the next application.
  xmlDocPtr TakeResult();
  // The HTML of a result tree, written as WriteHtml writes it.
  std::string WriteResult(xmlDocPtr result) const;

  // Called with the page document each time the stylesheet was applied to it, before the
  // shell lets it go (tests and tools that look at what was shown keep a copy).
  std::function<void(xmlDocPtr)> OnTransformed;

  // The parameter values passed so far (name → value).
  const std::map<std::string, std::string>& Parameters() const { return params_; }

  // With the built-in stylesheet, run pages are drawn without the XSLT processor where the
  // drawer of presentation/RunPage.h is sure to give the same tree (on unless turned off).
  void DrawRunPagesDirectly(bool on) { direct_ = on; }
  // Whether the last application was drawn so.
  bool DrawnDirectly() const { return drawnDirectly_; }

 private:
  void Prepare();
  void SetParameters(const std::vector<std::string>& parameters);
  xmlDocPtr ApplyToTree();
  void NameEncoding(xmlDocPtr result) const;
  // Makes HTML the last page's, whatever tree was waiting to be written.
  void KeepHtml(std::string html);
  // ApplyStylesheet without telling OnTransformed.
  void Apply();
  // An element a page draws a block for, unlinked from PARENT, where it goes back before
  // NEXT (the end when null).
  // A folded one (util/XmlFold.h) is opened only while its group is drawn.
  struct TPart {
    xmlNodePtr Node, Parent, Next;
    bool Folded;
  };
  // Puts the elements of the folded PARTS in their places, their image sources rewritten.
  void UnfoldParts(std::vector<TPart>& parts);
  static void LinkFold(const TPart& p);
  // The text of the last application: its HTML, or WRITER's of its tree when given.
  std::optional<std::string> LastText(const TTreeWriter& writer);
  // The text of the blocks of PARTS [FROM, TO), linked into the page for the while; nothing
  // when the page's text is not BASE with them put in at SPLIT (found on the first call).
  std::optional<std::string> GroupBlocks(const std::vector<TPart>& parts, size_t from, size_t to,
                                         const std::string& base, size_t& split,
                                         const TTreeWriter& writer);
  // The text of the whole page drawn in groups of GROUP parts; nothing when it does not
  // split so or WRITER failed. The parts are in their places again afterwards.
  std::optional<std::string> DrawInGroups(const std::vector<TPart>& parts, size_t group,
                                          const TTreeWriter& writer);

  std::optional<std::string> stylesheetText_;  // nullopt: the built-in one
  bool direct_ = true;
  bool drawnDirectly_ = false;
  std::unique_ptr<TRunPageDrawer> drawer_;  // made with the first run page
  xsltStylesheetPtr style_ = nullptr;
  struct TPending;
  std::unique_ptr<TPending> pending_;  // a compilation under way
  bool prepared_ = false;
  xmlDocPtr page_ = nullptr;
  std::map<std::string, std::string> params_;
  std::vector<std::string> lastParameters_;  // as last passed, already in params_
  mutable xmlDocPtr result_ = nullptr;       // of the last application, until written or taken
  mutable std::string html_;
  mutable bool written_ = true;  // html_ is that of result_
};

}  // namespace nimbrel
