/*
 * Draws a run page straight into an HTML tree, meant to equal what the view stylesheet gives, and
 * returns null where it cannot be sure of that. TRunPageDrawer::Draw first tests the page and the
 * parameters, with Plain walking the whole tree; TDraw then walks the page again and TOut appends
 * the result. The helpers read nodes with little checking because Plain has already refused the
 * shapes they do not handle, so Plain must run first. A TDecline thrown while drawing also ends as
 * null. Element and attribute names live in dictionaries that the result document must share.
 */
#include "presentation/RunPage.h"

#include <libxml/HTMLtree.h>
#include <libxml/parserInternals.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <new>
#include <vector>

#include "util/TextTools.h"

namespace nimbrel {

// The strings are owned by the drawer's dictionary. The constructor fills the fields by position,
// so the order here and the order there must change together. Some names serve twice: style is
// drawn as an element and as an attribute.
struct TRunPageDrawer::TNames {
  // Elements drawn.
  const xmlChar *html, *head, *meta, *title, *style, *body, *div, *main, *section, *h1, *h2, *span,
      *img, *form, *input, *label, *select, *option;
  // Attributes drawn.
  const xmlChar *lang, *httpEquiv, *content, *name, *bgcolor, *text, *leftmargin, *topmargin,
      *rightmargin, *klass, *role, *ariaLabel, *ariaLabelledby, *ariaHidden, *id, *ariaAtomic, *src,
      *align, *alt, *ariaLive, *method, *action, *dataEnter, *type, *value, *autofocus,
      *autocomplete, *inputmode, *dataDecimal, *width, *height;
};

namespace {

using TParams = std::map<std::string, std::string>;

// Thrown where the page holds something the drawer is not sure to draw as the stylesheet does.
struct TDecline {};

// Deeper content goes to the stylesheet, which has its own limit on nested templates.
constexpr int kMaxDepth = 300;
// A list value trimmed of more blanks than this: the stylesheet trims one a template call.
constexpr size_t kMaxTrimmed = 1000;

// The elements the stylesheet copies as they are.
constexpr const char* kCopied[] = {"br",   "i", "b",     "u",  "sub", "sup",
                                   "font", "p", "table", "tr", "td",  "img"};

// The stylesheet's global variables: a parameter of such a name is not one it takes.
constexpr const char* kGlobals[] = {"cmd", "sysres", "abc", "first-input", "css"};

// Accepts null and non-element nodes, so callers can test a parent or a missing root without a
// check of their own. The namespace is not looked at; Plain refuses pages that use any.
bool Is(const xmlNode* n, const char* name) {
  return n && n->type == XML_ELEMENT_NODE &&
         strcmp(reinterpret_cast<const char*>(n->name), name) == 0;
}

const xmlNode* Child(const xmlNode* n, const char* name) {
  for (const xmlNode* c = n->children; c; c = c->next)
    if (Is(c, name)) return c;
  return nullptr;
}

// An attribute's value; null when there is none (the page holds no attribute of more than one
// text node).
const char* Attr(const xmlNode* n, const char* name) {
  // Null means no attribute and an empty string means an empty one. AttrIs and the mode and type
  // tests depend on the difference, while AttrText drops it.
  for (const xmlAttr* a = n->properties; a; a = a->next)
    if (strcmp(reinterpret_cast<const char*>(a->name), name) == 0)
      return a->children ? reinterpret_cast<const char*>(a->children->content) : "";
  return nullptr;
}

std::string AttrText(const xmlNode* n, const char* name) {
  const char* v = Attr(n, name);
  return v ? v : "";
}

bool AttrIs(const xmlNode* n, const char* name, const char* value) {
  const char* v = Attr(n, name);
  return v && strcmp(v, value) == 0;
}

void AppendStringValue(const xmlNode* n, std::string& s) {
  if (n->type == XML_TEXT_NODE) {
    s += reinterpret_cast<const char*>(n->content);
    return;
  }
  for (const xmlNode* c = n; c; c = xml::NextBelow(const_cast<xmlNode*>(c), n))
    if (c->type == XML_TEXT_NODE) s += reinterpret_cast<const char*>(c->content);
}

std::string StringValue(const xmlNode* n) {
  std::string s;
  if (n) AppendStringValue(n, s);
  return s;
}

bool Blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Follows the XPath number rules: text that is not a number, the empty string included, gives NaN,
// and equality or order comparisons with NaN are false.
double Number(const std::string& s) {
  return xmlXPathStringEvalNumber(BAD_CAST s.c_str());
}

// The first node in document order of N/a/b/... (names along the child axis).
const xmlNode* FirstPath(const xmlNode* n, const char* const* path, size_t size) {
  // If one match of the first name lacks the rest of the path, the search goes on with its next
  // sibling of that name. The path must hold at least one name.
  for (const xmlNode* c = n->children; c; c = c->next) {
    if (!Is(c, path[0])) continue;
    if (size == 1) return c;
    if (const xmlNode* r = FirstPath(c, path + 1, size - 1)) return r;
  }
  return nullptr;
}

const xmlNode* First(const xmlNode* n, std::initializer_list<const char*> path) {
  return FirstPath(n, path.begin(), path.size());
}

const xmlNode* Ancestor(const xmlNode* n, const char* name) {
  for (const xmlNode* a = n->parent; a && a->type == XML_ELEMENT_NODE; a = a->parent)
    if (Is(a, name)) return a;
  return nullptr;
}

bool HasDescendant(const xmlNode* n, const char* name) {
  for (const xmlNode* c = n->children ? n->children : nullptr; c;
       c = xml::NextBelow(const_cast<xmlNode*>(c), n))
    if (Is(c, name)) return true;
  return false;
}

// substring(abc, start, 1) as libxml2 computes it.
std::string Letter(double start) {
  static const char abc[] = "abcdefghijklmnopqrstuvwxyz";
  // Here i is the 1-based first position and j the position after the last. For 3, i is 3 and j is
  // 4, giving c; 2.5 rounds up and gives c again; for 0, both are 1 and the result is empty.
  int i = 1;
  // Written as a negation so that NaN lands here too; the cast below would be undefined for it.
  if (!(start < INT_MAX))
    i = INT_MAX;
  else if (start >= 1.0)
    i = static_cast<int>(start) + (start - std::floor(start) >= 0.5 ? 1 : 0);
  double rin = std::floor(start);
  if (start - rin >= 0.5) rin += 1.0;
  const double end = rin + 1.0;
  int j = !(end >= 1.0) ? 1 : end < INT_MAX ? static_cast<int>(end) : INT_MAX;
  if (i >= j || i > 26) return "";
  return std::string(1, abc[i - 1]);
}

// The choice letters of a display number.
std::string Letters(double n) {
  // 1 gives a, 26 gives z, 27 gives aa, 52 gives az and 53 gives ba. NaN fails both tests and ends
  // as an empty string.
  if (n <= 26) return Letter(n);
  if (std::fmod(n, 26) == 0) return Letter(n / 26 - 1) + "z";
  return Letter(std::floor(n / 26)) + Letter(std::fmod(n, 26));
}

// The result tree as it grows: texts written one after another are one text node.
class TOut {
 public:
  // The document sits at the bottom of the stack as the parent of the top-level nodes; the cast
  // works because xmlDoc and xmlNode begin with the same fields.
  explicit TOut(xmlDocPtr doc) : doc_(doc) { open_.push_back(reinterpret_cast<xmlNodePtr>(doc)); }

  void Doctype() {
    xmlNodePtr t = xmlNewDocText(doc_, BAD_CAST "<!DOCTYPE html>\n");
    if (!t) throw std::bad_alloc();
    // This node name makes the libxml2 serializer write the text without escaping, so the angle
    // brackets survive.
    t->name = xmlStringTextNoenc;
    Link(t);
  }
  void Open(const xmlChar* name) {
    Flush();
    // The node takes the name pointer itself, without a copy. It must come from the document's
    // dictionary or the shared one below it, or freeing the document would free it as an ordinary
    // string.
    xmlNodePtr e = xmlNewDocNodeEatName(doc_, nullptr, const_cast<xmlChar*>(name), nullptr);
    if (!e) throw std::bad_alloc();
    Link(e);
    open_.push_back(e);
  }
  void Close() {
    Flush();
    open_.pop_back();
  }
  // WITHOUT_TEXT: an attribute without a text node, as a copy of one that had none.
  void Attribute(const xmlChar* name, std::string_view value, bool withText = true) {
    // Appends without looking for an attribute of the same name, so callers must not add one
    // twice.
    xmlAttrPtr a = xmlNewNsPropEatName(open_.back(), nullptr, const_cast<xmlChar*>(name), nullptr);
    if (!a) throw std::bad_alloc();
    if (!withText) return;
    xmlNodePtr t = xmlNewDocTextLen(doc_, BAD_CAST value.data(), static_cast<int>(value.size()));
    if (!t) throw std::bad_alloc();
    t->parent = reinterpret_cast<xmlNodePtr>(a);
    a->children = a->last = t;
  }
  // Text is only collected here; Flush turns it into one node at the next Open or Close, so text
  // added after the last Close would be lost.
  void Text(std::string_view s) { text_ += s; }
  void Element(const xmlChar* name,
               std::initializer_list<std::pair<const xmlChar*, const char*>> attributes) {
    Open(name);
    for (const auto& [n, v] : attributes)
      Attribute(n, v);
    Close();
  }

 private:
  void Link(xmlNodePtr n) {
    xmlNodePtr parent = open_.back();
    n->parent = parent;
    n->doc = doc_;
    if (parent->last) {
      parent->last->next = n;
      n->prev = parent->last;
    } else {
      parent->children = n;
    }
    parent->last = n;
  }
  void Flush() {
    if (text_.empty()) return;
    xmlNodePtr t = xmlNewDocTextLen(doc_, BAD_CAST text_.data(), static_cast<int>(text_.size()));
    if (!t) throw std::bad_alloc();
    Link(t);
    text_.clear();
  }

  xmlDocPtr doc_;
  std::vector<xmlNodePtr> open_;
  std::string text_;
};

// The templates of the view stylesheet that draw a run page, in its words.
class TDraw {
 public:
  using TNames = TRunPageDrawer::TNames;
  TDraw(const TNames& k, const TParams& params, xmlDocPtr doc, const xmlNode* firstInput)
      : k_(k), params_(params), out_(doc), dict_(doc->dict), firstInput_(firstInput) {}

  void Page(const xmlNode* root, const std::string& css) {
    out_.Doctype();
    out_.Open(k_.html);
    out_.Attribute(k_.lang, "ru");
    out_.Open(k_.head);
    out_.Element(k_.meta,
                 {{k_.httpEquiv, "Content-Type"}, {k_.content, "text/html; charset=utf-8"}});
    out_.Element(k_.meta,
                 {{k_.name, "viewport"}, {k_.content, "width=device-width, initial-scale=1"}});
    out_.Open(k_.title);
    Title(root);
    out_.Close();
    out_.Open(k_.style);
    out_.Text(css);
    out_.Close();
    out_.Close();
    out_.Open(k_.body);
    out_.Attribute(k_.bgcolor, "#758DB0");
    out_.Attribute(k_.text, "#000000");
    out_.Attribute(k_.leftmargin, "0");
    out_.Attribute(k_.topmargin, "0");
    out_.Attribute(k_.rightmargin, "0");
    out_.Attribute(k_.style, "margin-left: 0; margin-top: 0; margin-right: 0");
    RunPage(root);
    out_.Close();
    out_.Close();
  }

 private:
  // A missing parameter counts as on. A given one is read as a number: 1 is on, while 0 or a word
  // such as yes is off.
  bool On(const char* name) const {
    auto it = params_.find(name);
    return it == params_.end() || xmlXPathStringEvalNumber(BAD_CAST it->second.c_str()) == 1.0;
  }

  void Title(const xmlNode* root) {
    // Gathers the questions of all sections in document order; the title uses just the first and
    // the last. Numbers 3, 4 and 5 give the range 3–5. The word for a message is used only when
    // there is no question.
    std::vector<const xmlNode*> q;
    for (const xmlNode* s = root->children; s; s = s->next)
      if (Is(s, "section-out"))
        for (const xmlNode* c = s->children; c; c = c->next)
          if (Is(c, "question-out")) q.push_back(c);
    std::string where;
    if (q.size() == 1) {
      where = "Вопрос №" + AttrText(q[0], "number");
    } else if (q.size() > 1) {
      where = "Вопросы №" + AttrText(q.front(), "number") + "–" + AttrText(q.back(), "number");
    } else if (Child(root, "message-out")) {
      where = "Сообщение";
    }
    out_.Text(where);
    const std::string test = NormalizeSpace(AttrText(root, "test-name"));
    if (!test.empty()) {
      if (!where.empty()) out_.Text(" — ");
      out_.Text(test);
    }
  }

  void Class(const char* value) { out_.Attribute(k_.klass, value); }

  void EmptyDiv(const char* cls) {
    out_.Open(k_.div);
    Class(cls);
    out_.Close();
  }

  void RunPage(const xmlNode* root) {
    out_.Open(k_.div);
    Class("nb-bar");
    out_.Attribute(k_.role, "region");
    out_.Attribute(k_.ariaLabel, "Ход теста");
    RunBar(root);
    out_.Close();
    out_.Open(k_.main);
    Class("nb-main");
    Panel(root);
    out_.Close();
  }

  std::string Norm(const xmlNode* root, std::initializer_list<const char*> path) {
    return NormalizeSpace(StringValue(FirstPath(root, path.begin(), path.size())));
  }
  double Num(const xmlNode* n) { return Number(StringValue(n)); }

  void Separator() {
    out_.Open(k_.span);
    out_.Attribute(k_.ariaHidden, "true");
    out_.Text(" | ");
    out_.Close();
  }

  void Counted(const char* label, const xmlNode* root, const char* group, const char* done,
               const char* all) {
    out_.Open(k_.span);
    out_.Text(label);
    out_.Text(Norm(root, {"summary", group, done}) + " из " + Norm(root, {"summary", group, all}));
    out_.Close();
  }

  void RunBar(const xmlNode* root) {
    const bool q = On("run-question-info"), s = On("run-section-info"), r = On("run-rating-info");
    const bool t = On("run-time-left") && First(root, {"summary", "test-time", "left"});
    if (q) Counted("пройдено вопросов: ", root, "questions", "answered", "count");
    if (s) {
      if (q) Separator();
      Counted("пройдено секций: ", root, "sections", "answered", "count");
    }
    if (r) {
      if (q || s) Separator();
      Counted("набрано баллов: ", root, "rating", "current", "max");
    }
    if (!t) return;
    if (q || s || r) Separator();
    const xmlNode* hour = First(root, {"summary", "test-time", "left", "hour"});
    const xmlNode* min = First(root, {"summary", "test-time", "left", "min"});
    const xmlNode* sec = First(root, {"summary", "test-time", "left", "sec"});
    out_.Open(k_.span);
    out_.Text("времени осталось: ");
    out_.Open(k_.span);
    out_.Attribute(k_.id, "time-left");
    out_.Attribute(k_.role, "timer");
    out_.Attribute(k_.ariaAtomic, "true");
    // Warns at one minute or less: 0 h 1 min 0 s gives 60 and warns, one second more gives 61 and
    // does not. A missing part becomes NaN, which makes the comparison false, so there is no
    // warning.
    const bool warn = Num(hour) * 3600 + Num(min) * 60 + Num(sec) <= 60;
    Class(warn ? "nb-timer nb-warn" : "nb-timer");
    out_.Text(NormalizeSpace(StringValue(hour)) + ":" + NormalizeSpace(StringValue(min)) + ":" +
              NormalizeSpace(StringValue(sec)));
    out_.Close();
    out_.Element(k_.img, {{k_.id, "timer"},
                          {k_.src, "http://sysres.invalid/timer.gif"},
                          {k_.align, "middle"},
                          {k_.style, "vertical-align: middle"},
                          {k_.alt, ""}});
    out_.Close();
    out_.Element(
        k_.span,
        {{k_.id, "time-note"}, {k_.klass, "nb-sr"}, {k_.role, "status"}, {k_.ariaLive, "polite"}});
  }

  void Panel(const xmlNode* root) {
    const std::string caption = AttrText(root, "test-name");
    out_.Open(k_.section);
    out_.Attribute(k_.ariaLabelledby, "nb-caption");
    Class("nb-panel");
    EmptyDiv("nb-lt");
    out_.Open(k_.div);
    Class("nb-ct");
    out_.Open(k_.h1);
    out_.Attribute(k_.id, "nb-caption");
    // The non-breaking space keeps the heading from being empty. Only a missing or empty name gets
    // it; a name made of blanks is drawn as it stands, whereas Title normalises it.
    out_.Text(caption.empty() ? "\xC2\xA0" : caption);
    out_.Close();
    out_.Close();
    EmptyDiv("nb-rt");
    EmptyDiv("nb-lm");
    out_.Open(k_.div);
    Class("nb-cm");
    PanelBody(root);
    out_.Close();
    EmptyDiv("nb-rm");
    EmptyDiv("nb-lb");
    EmptyDiv("nb-cb");
    EmptyDiv("nb-rb");
    out_.Close();
  }

  void Submit(const char* name, const char* value, bool focus) {
    out_.Open(k_.input);
    out_.Attribute(k_.type, "submit");
    out_.Attribute(k_.name, name);
    out_.Attribute(k_.value, value);
    if (focus) out_.Attribute(k_.autofocus, "autofocus");
    out_.Close();
  }

  void PanelBody(const xmlNode* root) {
    out_.Open(k_.form);
    out_.Attribute(k_.method, "post");
    out_.Attribute(k_.action, "http://cmd.invalid/testinput");
    if (AttrIs(root, "mode", "list")) out_.Attribute(k_.dataEnter, "next");
    for (const xmlNode* c = root->children; c; c = c->next)
      if (Is(c, "section-out") || Is(c, "message-out")) Apply(c);
    if (Child(root, "section-out")) {
      out_.Open(k_.div);
      Class("nb-actions");
      Submit("CMD/NEXT", "Ответить", false);
      const char* mode = Attr(root, "mode");
      // A missing mode also leaves the button out, just as an XPath comparison with an absent
      // attribute is false.
      if (mode && strcmp(mode, "list") != 0 && On("skipbtn"))
        Submit("CMD/SKIP", "Пропустить", false);
      out_.Close();
    }
    if (Child(root, "message-out")) {
      out_.Open(k_.div);
      Class("nb-actions");
      Submit("CMD/NEXT", "ОК", true);
      out_.Close();
    }
    out_.Close();
  }

  // xsl:apply-templates on one node of the default mode.
  void Apply(const xmlNode* n) {
    if (n->type == XML_TEXT_NODE) {
      out_.Text(reinterpret_cast<const char*>(n->content));
      return;
    }
    if (n->type != XML_ELEMENT_NODE) return;  // comments and processing instructions
    if (++depth_ > kMaxDepth) throw TDecline();
    const char* name = reinterpret_cast<const char*>(n->name);
    // The copied names are tested first, so no later branch applies to them. The chain ends in a
    // fallback that draws only the children: an unknown element vanishes but its text stays.
    bool copied = false;
    for (const char* c : kCopied)
      copied = copied || strcmp(name, c) == 0;
    if (copied) {
      Copy(n);
    } else if (Is(n, "answ-text") && Is(n->parent, "item") && Is(n->parent->parent, "answ-box")) {
      BoxAnswerText(n);
    } else if (Is(n, "free-out")) {
      out_.Open(k_.div);
      Class("nb-free");
      Children(n);
      out_.Close();
    } else if (Is(n, "custom-out")) {
      CustomOut(n);
    } else if (Is(n, "answ-box")) {
      AnswerBox(n);
    } else if (Is(n, "answ-input")) {
      Input(n);
    } else if (Is(n, "answ-output")) {
      Output(n);
    } else if (Is(n, "section-out")) {
      SectionOut(n);
    } else if (Is(n, "question-out")) {
      QuestionOut(n);
    } else if (Is(n, "message-out")) {
      out_.Open(k_.div);
      Class("nb-message");
      Children(n);
      out_.Close();
      EmptyDiv("nb-blank");
    } else if (Is(n, "test-stop")) {
      // Draw looks for test-stop only among the root's children; this catches a deeper one.
      throw TDecline();
    } else {
      Children(n);  // q-text, answ-text elsewhere, and the built-in rule
    }
    --depth_;
  }

  void Children(const xmlNode* n) {
    for (const xmlNode* c = n->children; c; c = c->next)
      Apply(c);
  }

  const xmlChar* Name(const xmlChar* name) {
    // The page's own name string may be freed with the page, so the result needs one from its own
    // dictionary. A name already in the shared dictionary is reused; another is added to the
    // document's.
    const xmlChar* s = xmlDictLookup(dict_, name, -1);
    if (!s) throw std::bad_alloc();
    return s;
  }

  // The copy of an element of the test, without its event-handler attributes.
  void Copy(const xmlNode* n) {
    out_.Open(Name(n->name));
    for (const xmlAttr* a = n->properties; a; a = a->next) {
      const xmlChar* an = a->name;
      // Drops every attribute whose name begins with on in either case, such as onclick or OnLoad.
      // The second character can be read because the first is not the terminator.
      if ((an[0] == 'o' || an[0] == 'O') && (an[1] == 'n' || an[1] == 'N')) continue;
      out_.Attribute(Name(an),
                     a->children ? reinterpret_cast<const char*>(a->children->content) : "",
                     a->children != nullptr);
    }
    if (Is(n, "img") && !Attr(n, "alt")) out_.Attribute(k_.alt, "Рисунок");
    Children(n);
    out_.Close();
  }

  void CustomOut(const xmlNode* n) {
    out_.Open(k_.div);
    Class("nb-qtext");
    // QuestionOut and BlankName refer to this id, so the qt- form must match in all three. The
    // question texts come before the answer boxes whatever their order in the page.
    out_.Attribute(k_.id, "qt-" + AttrText(n->parent, "id"));
    for (const xmlNode* c = n->children; c; c = c->next)
      if (Is(c, "q-text")) Apply(c);
    out_.Close();
    for (const xmlNode* c = n->children; c; c = c->next)
      if (Is(c, "answ-box")) Apply(c);
  }

  static bool ChoiceItem(const xmlNode* item) {
    for (const xmlNode* c = item->children; c; c = c->next)
      if (Is(c, "answ-input") && (AttrIs(c, "type", "single") || AttrIs(c, "type", "check")))
        return true;
    return false;
  }

  void AnswerBox(const xmlNode* n) {
    out_.Open(k_.div);
    Class(AttrIs(n, "layout", "vertical") ? "nb-box nb-vertical" : "nb-box");
    for (const xmlNode* item = n->children; item; item = item->next) {
      if (!Is(item, "item")) continue;
      // A label ties its text to the control inside, so a click on the text selects the choice.
      // Items without a single or check field get a div.
      out_.Open(ChoiceItem(item) ? k_.label : k_.div);
      Class("nb-option");
      for (const xmlNode* c = item->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) Apply(c);
      out_.Close();
    }
    out_.Close();
  }

  // $in/@NAME: the attribute of the first field of the item that has one.
  static std::string FieldsAttr(const xmlNode* item, const char* name) {
    // A field without the attribute is passed over, so owner-id and id may come from different
    // fields; an empty value still counts as found.
    for (const xmlNode* c = item->children; c; c = c->next)
      if (Is(c, "answ-input"))
        if (const char* v = Attr(c, name)) return v;
    return "";
  }

  void BoxAnswerText(const xmlNode* n) {
    const xmlNode* item = n->parent;
    out_.Open(k_.span);
    // BlankName refers to this id, for example at-5-1 for owner 5 and field 1. An item without a
    // field has nothing to be named, so its text gets no id.
    if (Child(item, "answ-input"))
      out_.Attribute(k_.id, "at-" + FieldsAttr(item, "owner-id") + "-" + FieldsAttr(item, "id"));
    Children(n);
    out_.Close();
  }

  void FirstField(const xmlNode* n) {
    // Compares node identity with the first answ-input that Plain found, so at most one field gets
    // the focus.
    if (n == firstInput_) out_.Attribute(k_.autofocus, "autofocus");
  }

  void ChoiceName(const xmlNode* n) {
    // Text or an image in a sibling answ-text already names the choice through the surrounding
    // label. Otherwise a name is made from its number, so that the control does not stay nameless.
    for (const xmlNode* t = n->parent->children; t; t = t->next)
      if (Is(t, "answ-text") &&
          (!NormalizeSpace(StringValue(t)).empty() || HasDescendant(t, "img")))
        return;
    out_.Attribute(k_.ariaLabel, "Вариант " + AttrText(n, "number"));
  }

  static bool InField(const xmlNode* n) { return Ancestor(n, "answ-input") != nullptr; }

  void BlankName(const xmlNode* n, const std::string& owner, const std::string& id) {
    const xmlNode* fo = Ancestor(n, "free-out");
    if (!fo) {
      // For owner 5 and id 1 this gives qh-5 qt-5, followed by at-5-1 when the item has an answer
      // text. The ids are those written by QuestionOut, CustomOut and BoxAnswerText.
      std::string v = "qh-" + owner + " qt-" + owner;
      if (Child(n->parent, "answ-text")) v += " at-" + owner + "-" + id;
      out_.Attribute(k_.ariaLabelledby, v);
      return;
    }
    // Its place among the sentence's blanks, and the texts whose next blank is this one.
    size_t k = 0;
    // Cleared at each blank passed, so it ends with the words between the previous blank and this
    // one. In a sentence made of a blank, the word and, then another blank, the second one has k =
    // 1, is called number 2 and is described by the word and.
    std::string before;
    for (const xmlNode* m = fo->children; m && m != n;
         m = xml::NextBelow(const_cast<xmlNode*>(m), fo)) {
      if (Is(m, "answ-input")) {
        ++k;
        before.clear();
      } else if (m->type == XML_TEXT_NODE && !InField(m)) {
        // Texts inside a field, such as the values of a list, are not words of the sentence, so
        // InField leaves them out.
        before += reinterpret_cast<const char*>(m->content);
        before += ' ';
      }
    }
    const xmlNode* question = Ancestor(n, "question-out");
    std::string v = "Вопрос №" + (question ? AttrText(question, "number") : std::string()) +
                    ", пропуск " + std::to_string(k + 1);
    const std::string words = NormalizeSpace(before);
    if (!words.empty()) v += ": " + words;
    out_.Attribute(k_.ariaLabel, v);
  }

  static std::string Trim(const std::string& s) {
    // Blanks at both ends count together: 600 before and 401 after make 1001 and decline, while
    // 1000 in all pass. A string of blanks within that limit becomes empty.
    size_t from = 0, to = s.size();
    while (from < to && Blank(s[from]))
      ++from;
    while (to > from && Blank(s[to - 1]))
      --to;
    if (s.size() - (to - from) > kMaxTrimmed) throw TDecline();
    return s.substr(from, to - from);
  }

  void Input(const xmlNode* n) {
    const char* type = Attr(n, "type");
    // A field without a type, like one of an unknown type, draws nothing.
    if (!type) return;
    const std::string owner = AttrText(n, "owner-id"), id = AttrText(n, "id");
    const bool single = strcmp(type, "single") == 0, check = strcmp(type, "check") == 0;
    const bool text = strcmp(type, "text") == 0, number = strcmp(type, "number") == 0;
    if (single || check) {
      out_.Open(k_.input);
      out_.Attribute(k_.type, single ? "radio" : "checkbox");
      // All choices of one owner share this name, which makes radio buttons exclude one another;
      // the value tells which was chosen. Text, number and list fields put the id in the name
      // instead, as in ANSW/5/1.
      out_.Attribute(k_.name, "ANSW/" + owner);
      out_.Attribute(k_.value, id);
      FirstField(n);
      ChoiceName(n);
      out_.Close();
    } else if (text || number) {
      out_.Open(k_.input);
      out_.Attribute(k_.type, "text");
      out_.Attribute(k_.name, "ANSW/" + owner + "/" + id);
      out_.Attribute(k_.id, "a-" + owner + "-" + id);
      out_.Attribute(k_.autocomplete, "off");
      if (number) {
        out_.Attribute(k_.inputmode, "decimal");
        auto it = params_.find("decimal-separator");
        out_.Attribute(k_.dataDecimal, it == params_.end() ? "." : it->second.c_str());
      }
      FirstField(n);
      BlankName(n, owner, id);
      out_.Close();
    } else if (strcmp(type, "box") == 0) {
      out_.Open(k_.select);
      out_.Attribute(k_.name, "ANSW/" + owner + "/" + id);
      out_.Attribute(k_.id, "a-" + owner + "-" + id);
      out_.Attribute(k_.style, "font-family: Arial, sans-serif");
      FirstField(n);
      BlankName(n, owner, id);
      // The blank option comes first and no option is marked as selected, so a browser shows the
      // list with no answer chosen.
      out_.Open(k_.option);
      out_.Attribute(k_.value, " ");
      out_.Text(" ");
      out_.Close();
      for (const xmlNode* v = n->children; v; v = v->next) {
        if (!Is(v, "value")) continue;
        const std::string s = StringValue(v);
        out_.Open(k_.option);
        out_.Attribute(k_.value, Trim(s));
        out_.Text(s);
        out_.Close();
      }
      out_.Close();
    }
  }

  void Output(const xmlNode* n) {
    if (AttrIs(n, "type", "single") || AttrIs(n, "type", "check")) {
      out_.Open(k_.span);
      Class("nb-choice");
      out_.Open(k_.span);
      const char* number = Attr(n, "number");
      // Number 2 gives b and the bracket. Without a number, NaN gives no letter and only the
      // bracket is drawn.
      out_.Text(Letters(number ? Number(number) : NAN) + ")");
      out_.Close();
      if (NormalizeSpace(StringValue(n)) == "1")
        out_.Element(
            k_.img,
            {{k_.src, "select_gif"}, {k_.alt, "отмечен"}, {k_.width, "16"}, {k_.height, "16"}});
      else
        out_.Element(
            k_.img,
            {{k_.src, "index_gif"}, {k_.alt, "не отмечен"}, {k_.width, "16"}, {k_.height, "16"}});
      out_.Close();
      return;
    }
    out_.Open(k_.span);
    Class("nb-value");
    out_.Element(k_.img, {{k_.src, "enterL_gif"},
                          {k_.alt, ""},
                          {k_.width, "10"},
                          {k_.height, "20"},
                          {k_.klass, "nb-mark"}});
    out_.Text(StringValue(n));
    out_.Element(k_.img, {{k_.src, "enterP_gif"},
                          {k_.alt, ""},
                          {k_.width, "10"},
                          {k_.height, "20"},
                          {k_.klass, "nb-mark"}});
    out_.Close();
  }

  void SectionOut(const xmlNode* n) {
    // The switch alone does not draw a heading: a section without section-name gets none, and its
    // questions follow either way.
    if (On("run-section-name"))
      if (const xmlNode* name = Child(n, "section-name")) {
        out_.Open(k_.div);
        Class("nb-section");
        out_.Text("Секция №" + AttrText(n, "number") + ": \"" + NormalizeSpace(StringValue(name)) +
                  "\"");
        out_.Close();
      }
    for (const xmlNode* c = n->children; c; c = c->next)
      if (Is(c, "question-out")) Apply(c);
  }

  void QuestionOut(const xmlNode* n) {
    const std::string id = AttrText(n, "id");
    out_.Open(k_.div);
    Class("nb-question");
    out_.Attribute(k_.role, "group");
    // The qt- id is named only when there is a custom-out, since CustomOut is what draws it; a
    // question with just a free-out is named by its heading alone.
    out_.Attribute(k_.ariaLabelledby,
                   Child(n, "custom-out") ? "qh-" + id + " qt-" + id : "qh-" + id);
    out_.Open(k_.h2);
    Class("nb-heading");
    out_.Attribute(k_.id, "qh-" + id);
    out_.Text("Вопрос №" + AttrText(n, "number"));
    out_.Close();
    for (const xmlNode* c = n->children; c; c = c->next)
      if (Is(c, "custom-out") || Is(c, "free-out")) Apply(c);
    out_.Close();
  }

  const TNames& k_;
  const TParams& params_;
  TOut out_;
  xmlDictPtr dict_;
  const xmlNode* firstInput_;
  int depth_ = 0;
};

// Whether every node of PAGE is one the drawer reads as the stylesheet does: elements and
// attributes without namespaces, attributes of at most one text, texts, comments and
// processing instructions; FIRST_INPUT gets the first answ-input element.
bool Plain(xmlDocPtr page, const xmlNode*& firstInput) {
  if (page->intSubset || page->extSubset) return false;
  firstInput = nullptr;
  int depth = 0;
  // The walk is a loop, not a recursion, so a very deep page reaches the depth test without using
  // up the call stack.
  for (xmlNodePtr n = page->children; n;) {
    switch (n->type) {
      case XML_ELEMENT_NODE:
        if (n->ns || n->nsDef) return false;
        // Attr and Copy read only the first child's content, so a value split over several nodes
        // or holding an entity reference would be cut short.
        for (xmlAttrPtr a = n->properties; a; a = a->next)
          if (a->ns ||
              (a->children && (a->children->type != XML_TEXT_NODE || a->children->next ||
                               a->children->name != xmlStringText || !a->children->content)))
            return false;
        // The walk visits a node before its children and later siblings, so the first one met is
        // the first in document order.
        if (!firstInput && Is(n, "answ-input")) firstInput = n;
        break;
      case XML_TEXT_NODE:
        // CDATA sections and entity references have other node types and fall to the default; text
        // marked for output without escaping has another node name and is refused here.
        if (n->name != xmlStringText || !n->content || !n->content[0]) return false;
        break;
      case XML_COMMENT_NODE:
      case XML_PI_NODE:
        break;
      default:
        return false;
    }
    if (n->type == XML_ELEMENT_NODE && n->children) {
      // Counts the elements entered: 300 nested parents pass, 301 do not.
      if (++depth > kMaxDepth) return false;
      n = n->children;
      continue;
    }
    // Climbs until a node with a next sibling is found. It stops at the root element, whose parent
    // is the document, and the walk ends when nothing follows the root.
    while (!n->next && n->parent && n->parent->type == XML_ELEMENT_NODE) {
      n = n->parent;
      --depth;
    }
    n = n->next;
  }
  return true;
}

}  // namespace

TRunPageDrawer::TRunPageDrawer(std::string css)
    : css_(std::move(css)), dict_(xmlDictCreate()), names_(std::make_unique<TNames>()) {
  if (!dict_) throw std::bad_alloc();
  auto n = [this](const char* s) {
    const xmlChar* r = xmlDictLookup(dict_, BAD_CAST s, -1);
    if (!r) throw std::bad_alloc();
    return r;
  };
  TNames& k = *names_;
  k = {n("html"),
       n("head"),
       n("meta"),
       n("title"),
       n("style"),
       n("body"),
       n("div"),
       n("main"),
       n("section"),
       n("h1"),
       n("h2"),
       n("span"),
       n("img"),
       n("form"),
       n("input"),
       n("label"),
       n("select"),
       n("option"),
       n("lang"),
       n("http-equiv"),
       n("content"),
       n("name"),
       n("bgcolor"),
       n("text"),
       n("leftmargin"),
       n("topmargin"),
       n("rightmargin"),
       n("class"),
       n("role"),
       n("aria-label"),
       n("aria-labelledby"),
       n("aria-hidden"),
       n("id"),
       n("aria-atomic"),
       n("src"),
       n("align"),
       n("alt"),
       n("aria-live"),
       n("method"),
       n("action"),
       n("data-enter"),
       n("type"),
       n("value"),
       n("autofocus"),
       n("autocomplete"),
       n("inputmode"),
       n("data-decimal"),
       n("width"),
       n("height")};
  for (const char* c : kCopied)
    n(c);
}

// Gives up only the drawer's reference: the dictionary of a page already drawn keeps the shared
// one alive, so a page may outlive the drawer.
TRunPageDrawer::~TRunPageDrawer() {
  xmlDictFree(dict_);
}

// Null means that the page was not drawn, be it a null page or content left to the stylesheet;
// running out of memory throws std::bad_alloc instead. The cheap tests come first and Plain, which
// may visit the whole page, comes last.
xml::TDocPtr TRunPageDrawer::Draw(xmlDocPtr page,
                                  const std::map<std::string, std::string>& params) const {
  xmlNodePtr root = page ? xmlDocGetRootElement(page) : nullptr;
  if (!Is(root, "test-out")) return nullptr;
  bool shown = false;
  for (const xmlNode* c = root->children; c; c = c->next) {
    if (Is(c, "test-stop")) return nullptr;
    shown = shown || Is(c, "section-out") || Is(c, "message-out");
  }
  if (!shown) return nullptr;
  for (const char* g : kGlobals)
    if (params.count(g)) return nullptr;
  const xmlNode* firstInput = nullptr;
  if (!Plain(page, firstInput)) return nullptr;

  xml::TDocPtr doc(htmlNewDocNoDtD(nullptr, nullptr));
  if (!doc) throw std::bad_alloc();
  doc->encoding = xmlStrdup(BAD_CAST "utf-8");
  // Must be set before TDraw is made, which takes its dictionary from here. New names go into this
  // sub-dictionary and leave the shared one unchanged, while names from the shared one are still
  // recognised as dictionary strings when the page is freed.
  doc->dict = xmlDictCreateSub(dict_);
  if (!doc->encoding || !doc->dict) throw std::bad_alloc();
  try {
    TDraw(*names_, params, doc.get(), firstInput).Page(root, css_);
  } catch (const TDecline&) {
    return nullptr;
  }
  return doc;
}

// Gives the text content of the first top-level XSLT variable of that name, or null when style is
// null or has none. Variables inside templates are not seen, as only children of the root are
// visited.
xml::TStringPtr StylesheetVariable(xmlDocPtr style, std::string_view name) {
  static const xmlChar kXslt[] = "http://www.w3.org/1999/XSL/Transform";
  xmlNodePtr root = style ? xmlDocGetRootElement(style) : nullptr;
  for (xmlNodePtr c = root ? root->children : nullptr; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE || !c->ns || !xmlStrEqual(c->ns->href, kXslt) ||
        !xmlStrEqual(c->name, BAD_CAST "variable"))
      continue;
    xml::TStringPtr n(xmlGetNoNsProp(c, BAD_CAST "name"));
    if (n && name == reinterpret_cast<const char*>(n.get()))
      return xml::TStringPtr(xmlNodeGetContent(c));
  }
  return nullptr;
}

}  // namespace nimbrel
