#include "crypto/XmlCrypt.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xpath.h>

#include <limits>
#include <optional>
#include <stdexcept>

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

// The string value at `path` from the document element; empty when there is none.
std::string ValueAt(xmlDoc* doc, const char* path) {
  xmlNode* root = doc ? xmlDocGetRootElement(doc) : nullptr;
  if (!root) return {};
  xml::TXPathContextPtr context(xmlXPathNewContext(doc));
  if (!context) return {};
  context->node = root;
  xml::TXPathObjectPtr result(xmlXPathEvalExpression(X(path), context.get()));
  if (!result || result->type != XPATH_STRING || !result->stringval) return {};
  return reinterpret_cast<const char*>(result->stringval);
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
  xmlDoc* doc =
      xmlReadMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, kOptions);
  // The parser's size limits refuse a cipher value over 10,000,000 characters (a document
  // over 7.5 MB). Such an envelope is read again without them, but only while it declares
  // no DTD: without the limits nothing would stop entity expansion.
  if (!doc) doc = ReadWithoutSizeLimits(bytes, kOptions);
  if (doc) NormalizeText(xmlDocGetRootElement(doc));
  XpObjModel1.reset(doc);
}

void TXmlCryptManager::DecryptDocument(std::string& output) {
  const std::string keyValue = ValueAt(XpObjModel1.get(), kSessionKeyPath);
  if (keyValue.empty()) throw std::runtime_error("Unable Extract Session Key");
  const std::optional<std::string> sessionKeyBlob = TryBase64Decode(keyValue);

  const std::string cipherValue = ValueAt(XpObjModel1.get(), kCipherDataPath);
  if (cipherValue.empty()) throw std::runtime_error("Unable Extract Cipher Data");
  const std::optional<std::string> cipherText = TryBase64Decode(cipherValue);

  // Undecodable text reaches the cipher service as an empty value, so its checks and
  // messages come in their usual order.
  std::string data = cipherText.value_or(std::string());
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
