#include "crypto/XmlCrypt.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "crypto/Base64.h"
#include "util/XmlPtr.h"

namespace nimbrel {

namespace {

const xmlChar* X(const char* text) {
  return reinterpret_cast<const xmlChar*>(text);
}

constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

// Steps are qualified names as written in the envelope (prefix included), so the lookup
// compares name() rather than resolving namespaces.
constexpr const char* kSessionKeyPath =
    "string(*[name()='ds:KeyInfo']/*[name()='EncryptedKey']/*[name()='CipherData']"
    "/*[name()='CipherValue'])";
constexpr const char* kCipherDataPath = "string(*[name()='CipherData']/*[name()='CipherValue'])";

// The string value at `path` from the document element, held by the XPath result it came
// in, so a big cipher value is not copied again; null when there is none.
xml::TXPathObjectPtr ValueAt(xmlDoc* doc, const char* path) {
  xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
  if (!root) return nullptr;
  xml::TXPathContextPtr context(xmlXPathNewContext(doc));
  if (!context) return nullptr;
  context->node = root;
  xml::TXPathObjectPtr result(xmlXPathEvalExpression(X(path), context.get()));
  if (!result || result->type != XPATH_STRING || !result->stringval) return nullptr;
  return result;
}

// The text of a ValueAt result; empty for none.
std::string_view Text(const xml::TXPathObjectPtr& value) {
  return value ? std::string_view(reinterpret_cast<const char*>(value->stringval)) : "";
}

xmlNode* AddCipherValue(xmlDoc* doc, xmlNode* parent, xmlNs* ns, const std::string& bytes) {
  xmlNode* cipherData = xmlNewChild(parent, ns, X("CipherData"), nullptr);
  xmlNode* cipherValue = xmlNewChild(cipherData, ns, X("CipherValue"), nullptr);
  const std::string text = Base64Encode(bytes);
  xmlAddChild(cipherValue, xmlNewCDataBlock(doc, X(text.c_str()), static_cast<int>(text.size())));
  return cipherData;
}

// White-space normalisation of the text nodes below `node`: trimmed, inner runs reduced to
// one space, blank ones removed. CDATA sections stay as they are, so a value of blanks in
// a CDATA section counts as given.
void NormalizeText(xmlNode* node) {
  for (xmlNode* c = node ? node->children : nullptr; c;) {
    xmlNode* next = c->next;
    if (c->type == XML_TEXT_NODE) {
      std::string text;
      bool pending = false;
      for (const char* p = reinterpret_cast<const char*>(c->content); p && *p; ++p) {
        if (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n') {
          pending = !text.empty();
          continue;
        }
        if (pending) text += ' ';
        pending = false;
        text += *p;
      }
      if (text.empty()) {
        xmlUnlinkNode(c);
        xmlFreeNode(c);
      } else {
        xmlNodeSetContentLen(c, X(text.c_str()), static_cast<int>(text.size()));
      }
    } else if (c->type == XML_ELEMENT_NODE) {
      NormalizeText(c);
    }
    c = next;
  }
}

void StopAtDoctype(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* parser = static_cast<xmlParserCtxt*>(context);
  parser->_private = parser;  // marks the stop
  xmlStopParser(parser);
}

xmlDoc* ReadWithoutSizeLimits(const std::string& bytes, int options) {
  xml::TParserCtxtPtr parser(xmlNewParserCtxt());
  if (!parser || !parser->sax) return nullptr;
  parser->sax->internalSubset = StopAtDoctype;
  parser->_private = nullptr;
  xml::TDocPtr doc(xmlCtxtReadMemory(parser.get(), bytes.data(), static_cast<int>(bytes.size()),
                                     nullptr, nullptr, options | XML_PARSE_HUGE));
  if (parser->_private) return nullptr;
  return doc.release();
}

// libxml2 reads a CDATA section a character at a time, and the envelope of a big test
// carries megabytes of Base64 in one. Such sections are cut out of the text before the parse
// and put back into the tree after it, which then is the tree the whole text gives: only a
// UTF-8 envelope without a DTD goes this way, and only when every CDATA section outside
// comments and processing instructions holds printable ASCII and XML blanks alone.
constexpr size_t kCutFrom = 4096;

// Printable ASCII and XML blanks, the characters of Base64 text: every one is an XML
// character, in UTF-8 as it is. Eight bytes at a time; only a word with a blank, a control
// character or a byte over 0x7E in it is looked at byte by byte.
bool PlainAscii(std::string_view text) {
  auto plain = [](unsigned char c) {
    return (c >= 0x20 && c < 0x7F) || c == '\t' || c == '\r' || c == '\n';
  };
  constexpr uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
  size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    uint64_t w;
    std::memcpy(&w, text.data() + at, 8);
    const uint64_t del = w ^ (kOnes * 0x7F);
    if (((w | ((w - kOnes * 0x20) & ~w) | ((del - kOnes) & ~del)) & kHigh) == 0) continue;
    for (size_t i = at; i < at + 8; ++i)
      if (!plain(static_cast<unsigned char>(text[i]))) return false;
  }
  for (; at < text.size(); ++at)
    if (!plain(static_cast<unsigned char>(text[at]))) return false;
  return true;
}

// Whether the text before the first markup leaves the bytes read as UTF-8: a UTF-8 BOM at
// most, then an XML declaration that names no encoding or UTF-8, or none.
bool ReadsAsUtf8(std::string_view text, size_t& at) {
  at = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
  if (text.size() < at + 2 || text[at] != '<' || text[at + 1] == '\0') return false;
  if (text.substr(at, 6) != "<?xml " && text.substr(at, 6) != "<?xml\t" &&
      text.substr(at, 6) != "<?xml\r" && text.substr(at, 6) != "<?xml\n")
    return true;
  const size_t end = text.find("?>", at);
  if (end == std::string_view::npos) return false;
  const std::string_view declaration = text.substr(at, end - at);
  const size_t name = declaration.find("encoding");
  if (name == std::string_view::npos) return true;
  size_t v = name + 8;
  auto blanks = [&] {
    while (v < declaration.size() && (declaration[v] == ' ' || declaration[v] == '\t' ||
                                      declaration[v] == '\r' || declaration[v] == '\n'))
      ++v;
  };
  blanks();
  if (v >= declaration.size() || declaration[v] != '=') return false;
  ++v;
  blanks();
  if (v >= declaration.size() || (declaration[v] != '"' && declaration[v] != '\'')) return false;
  const size_t close = declaration.find(declaration[v], v + 1);
  if (close == std::string_view::npos) return false;
  std::string_view value = declaration.substr(v + 1, close - v - 1);
  return value.size() == 5 && (value[0] | 0x20) == 'u' && (value[1] | 0x20) == 't' &&
         (value[2] | 0x20) == 'f' && value[3] == '-' && value[4] == '8';
}

struct TCutText {
  std::string text;                      // the envelope with a mark in each CDATA section
  std::vector<std::string_view> values;  // what each section held
};

// Marks are "#N;", each the whole of its section.
std::optional<TCutText> CutCData(std::string_view bytes) {
  size_t at = 0;
  if (!ReadsAsUtf8(bytes, at)) return std::nullopt;
  TCutText cut;
  size_t cutLength = 0;
  size_t copied = 0;
  for (at = bytes.find('<', at); at != std::string_view::npos; at = bytes.find('<', at)) {
    const std::string_view rest = bytes.substr(at);
    if (rest.substr(0, 4) == "<!--" || rest.substr(0, 2) == "<?") {
      const bool comment = rest[1] == '!';
      const size_t end = bytes.find(comment ? "-->" : "?>", at + (comment ? 4 : 2));
      if (end == std::string_view::npos) return std::nullopt;
      at = end + (comment ? 3 : 2);
    } else if (rest.substr(0, 9) == "<![CDATA[") {
      const size_t end = bytes.find("]]>", at + 9);
      if (end == std::string_view::npos) return std::nullopt;
      const std::string_view value = bytes.substr(at + 9, end - at - 9);
      if (!PlainAscii(value)) return std::nullopt;
      cut.text.append(bytes.substr(copied, at + 9 - copied));
      cut.text += '#';
      cut.text += std::to_string(cut.values.size());
      cut.text += ';';
      cut.values.push_back(value);
      cutLength += value.size();
      copied = end;
      at = end + 3;
    } else if (rest.substr(0, 2) == "<!") {
      return std::nullopt;  // a document type declaration, or no markup at all
    } else {
      ++at;
    }
  }
  if (cutLength < kCutFrom) return std::nullopt;
  cut.text.append(bytes.substr(copied));
  return cut;
}

// The section's text as the parser would have given it: line ends made LF.
void AppendValue(std::string& out, std::string_view value) {
  for (size_t cr = value.find('\r'); cr != std::string_view::npos; cr = value.find('\r')) {
    out.append(value.substr(0, cr));
    out += '\n';
    value.remove_prefix(cr + (cr + 1 < value.size() && value[cr + 1] == '\n' ? 2 : 1));
  }
  out.append(value);
}

// Puts the values back in place of the marks; false when a CDATA node holds anything else.
bool RestoreCData(xmlNode* node, const std::vector<std::string_view>& values, size_t& restored) {
  for (xmlNode* c = node; c; c = c->next) {
    if (c->type == XML_CDATA_SECTION_NODE) {
      std::string text;
      for (const char* p = reinterpret_cast<const char*>(c->content); p && *p;) {
        char* end = nullptr;
        if (*p != '#') return false;
        const unsigned long index = std::strtoul(p + 1, &end, 10);
        if (end == p + 1 || *end != ';' || index >= values.size()) return false;
        AppendValue(text, values[index]);
        ++restored;
        p = end + 1;
      }
      xmlNodeSetContentLen(c, X(text.c_str()), static_cast<int>(text.size()));
    } else if (c->type == XML_ELEMENT_NODE && !RestoreCData(c->children, values, restored)) {
      return false;
    }
  }
  return true;
}

xmlDoc* ReadCut(std::string_view bytes, int options) {
  std::optional<TCutText> cut = CutCData(bytes);
  if (!cut) return nullptr;
  xml::TDocPtr doc(xmlReadMemory(cut->text.data(), static_cast<int>(cut->text.size()), nullptr,
                                 nullptr, options));
  // Every mark must come back from a CDATA node, once: one seen elsewhere (a comment the
  // cut misread) would leave the tree unlike the whole text's.
  size_t restored = 0;
  if (!doc || !RestoreCData(doc->children, cut->values, restored) || restored != cut->values.size())
    return nullptr;
  return doc.release();
}

}  // namespace

TXmlCryptManager::TXmlCryptManager(TMessageCipher& cipher) : cipher_(cipher) {}

TXmlCryptManager::~TXmlCryptManager() = default;

void TXmlCryptManager::Clear() {
  XpObjModel1.reset();
}

void TXmlCryptManager::LoadEnvelope(const std::string& bytes) {
  XpObjModel1.reset();
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return;
  // No network, no external entities or DTD loading, no error output.
  constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  xmlDoc* doc = ReadCut(bytes, kOptions);
  if (!doc)
    doc = xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, kOptions);
  // The parser's size limits refuse a cipher value over 10,000,000 characters (a document
  // over 7.5 MB). Such an envelope is read again without them, but only while it declares
  // no DTD: without the limits nothing would stop entity expansion.
  if (!doc) doc = ReadWithoutSizeLimits(bytes, kOptions);
  if (doc) NormalizeText(xmlDocGetRootElement(doc));
  XpObjModel1.reset(doc);
}

void TXmlCryptManager::DecryptDocument(std::string& output) {
  const xml::TXPathObjectPtr keyValue = ValueAt(XpObjModel1.get(), kSessionKeyPath);
  if (Text(keyValue).empty()) throw std::runtime_error("Unable Extract Session Key");
  const std::optional<std::string> sessionKeyBlob = TryBase64Decode(Text(keyValue));

  xml::TXPathObjectPtr cipherValue = ValueAt(XpObjModel1.get(), kCipherDataPath);
  if (Text(cipherValue).empty()) throw std::runtime_error("Unable Extract Cipher Data");
  std::optional<std::string> cipherText = TryBase64Decode(Text(cipherValue));
  cipherValue.reset();

  // Undecodable text reaches the cipher service as an empty value, so its checks and
  // messages come in their usual order.
  std::string data = cipherText ? std::move(*cipherText) : std::string();
  cipher_.DecryptMessage(data, sessionKeyBlob.value_or(std::string()));
  if (!cipherText) throw std::runtime_error("Unable Decrypt Message");
  output = std::move(data);
}

void TXmlCryptManager::EncryptDocument(std::string& data, const std::string& keyText) {
  std::string keyBlob = TryBase64Decode(keyText).value_or(std::string());
  std::string cipherText = data;
  cipher_.EncryptMessage(cipherText, keyBlob);

  xml::TDocPtr doc(xmlNewDoc(X("1.0")));
  xmlNode* root = xmlNewDocNode(doc.get(), nullptr, X("EncryptedData"), nullptr);
  xmlDocSetRootElement(doc.get(), root);
  xmlNs* xenc = xmlNewNs(root, X(kXmlEncNamespace), nullptr);
  xmlNs* ds = xmlNewNs(root, X(kXmlDSigNamespace), X("ds"));
  xmlNs* xsi = xmlNewNs(root, X(kXsiNamespace), X("xsi"));
  xmlSetNs(root, xenc);
  const std::string schemaLocation = std::string(kXmlEncNamespace) + " xenc-schema.xsd";
  xmlNewNsProp(root, xsi, X("schemaLocation"), X(schemaLocation.c_str()));

  xmlNode* keyInfo = xmlNewChild(root, ds, X("KeyInfo"), nullptr);
  xmlNode* encryptedKey = xmlNewChild(keyInfo, xenc, X("EncryptedKey"), nullptr);
  AddCipherValue(doc.get(), encryptedKey, xenc, keyBlob);
  AddCipherValue(doc.get(), root, xenc, cipherText);

  XpObjModel1 = std::move(doc);
  data = std::move(cipherText);
}

std::string TXmlCryptManager::SaveEnvelope() const {
  if (!XpObjModel1) return {};
  std::string out = "\xEF\xBB\xBF";
  out += kDeclaration;
  for (xmlNode* node = XpObjModel1->children; node; node = node->next) {
    xml::TBufferPtr buffer(xmlBufferCreate());
    if (!buffer) throw std::bad_alloc();
    xmlSaveCtxt* save = xmlSaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_NO_DECL);
    if (!save) throw std::bad_alloc();
    xmlSaveTree(save, node);
    xmlSaveClose(save);
    out += "\r\n";
    out.append(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
               static_cast<size_t>(xmlBufferLength(buffer.get())));
  }
  return out;
}

}  // namespace nimbrel
