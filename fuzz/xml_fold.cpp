// Documents read with their parts folded: any bytes as the content of a section, read whole
// and folded, must write the same text, and each fold must open into an element that writes
// its text again.
#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "util/XmlFold.h"
#include "util/XmlPtr.h"

using namespace nimbrel;

namespace {

// Keeps a reference to the text, so the string must outlive every read; libxml2 gets the object
// back as the untyped context pointer.
struct TMemory {
  const std::string& Text;
  size_t At;
  static int Read(void* context, char* buffer, int length) {
    auto& m = *static_cast<TMemory*>(context);
    // At never passes the text's size, so the subtraction cannot wrap. With 10 bytes, At 8 and
    // length 4, this gives 2; the next call gives 0, which ends the input.
    const size_t n = std::min(static_cast<size_t>(length), m.Text.size() - m.At);
    memcpy(buffer, m.Text.data() + m.At, n);
    m.At += n;
    return static_cast<int>(n);
  }
};

std::string Written(xmlDocPtr doc, xmlNodePtr node) {
  std::string out;
  auto write = [](void* context, const char* data, int length) {
    static_cast<std::string*>(context)->append(data, static_cast<size_t>(length));
    // Reporting the full length tells libxml2 that the whole chunk was taken.
    return length;
  };
  xmlOutputBufferPtr buf = xmlOutputBufferCreateIO(write, nullptr, &out, nullptr);
  xmlNodeDumpOutput(buf, doc, node, 0, 0, nullptr);
  // Closing flushes what the buffer still holds into out, so out is complete only after this call.
  xmlOutputBufferClose(buf);
  return out;
}

// Gives both documents the same encoding name, so that a difference in this field cannot show up
// as different text. The name must come from libxml2's allocator, because the document frees it.
void NameEncoding(xmlDocPtr doc) {
  xmlFree(const_cast<xmlChar*>(doc->encoding));
  doc->encoding = xmlStrdup(BAD_CAST "utf-8");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::QuietXml();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text =
      "<r><s>" + std::string(reinterpret_cast<const char*>(data), size) + "</s><s><q/></s></r>";
  constexpr int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  xml::TDocPtr whole(
      xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, "UTF-8", options));
  TMemory in{text, 0};
  xml::TDocPtr folded(xml::ReadFolded(&TMemory::Read, &in, "UTF-8", options, "s", "q"));
  // The negations turn the pointers into flags: both reads must succeed or both must fail.
  fuzz::Check(!whole == !folded, "a document is read folded when not whole, or the other way");
  if (!whole || (whole->intSubset)) return 0;
  NameEncoding(whole.get());
  NameEncoding(folded.get());
  fuzz::Check(Written(whole.get(), xmlDocGetRootElement(whole.get())) ==
                  Written(folded.get(), xmlDocGetRootElement(folded.get())),
              "a folded document writes other text than read whole");
  for (xmlNodePtr s = xmlDocGetRootElement(folded.get())->children; s; s = s->next)
    for (xmlNodePtr n = s->children; n; n = n->next)
      if (xml::IsFolded(n)) {
        // The opened element is freed here by the caller, after it has been written; the fold n
        // stays in the tree, and its content is the text expected.
        xmlNodePtr element = xml::Unfold(n, s);
        fuzz::Check(element != nullptr, "a fold does not open");
        const std::string again = Written(folded.get(), element);
        xmlFreeNode(element);
        fuzz::Check(again == reinterpret_cast<const char*>(n->content),
                    "a fold opens into an element that writes other text");
      }
  return 0;
}
