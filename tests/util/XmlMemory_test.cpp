#include "util/XmlMemory.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "util/XmlPtr.h"

using namespace nimbrel;

namespace {

class XmlMemoryTest : public ::testing::Test {
 protected:
  void SetUp() override { xml::UseXmlBlockCache(true); }
  void TearDown() override { xml::UseXmlBlockCache(false); }
};

struct TBlock {
  unsigned char* P;
  size_t Size;
  unsigned char Mark;
};

bool Intact(const TBlock& b) {
  for (size_t i = 0; i < b.Size; ++i)
    if (b.P[i] != b.Mark) return false;
  return true;
}

// A block handed out again must hold what is asked of it, and never be one still in use:
// sizes on both sides of each class edge, the largest class and beyond.
TEST_F(XmlMemoryTest, BlocksHoldTheirSizeAndAreNeverSharedWhileInUse) {
  const std::vector<size_t> sizes = {0,  1,   8,   23,  24,   25,   39,   40,   41,  56,
                                     57, 100, 120, 255, 1000, 1015, 1016, 1017, 4096};
  std::vector<TBlock> live;
  unsigned char mark = 1;
  for (int round = 0; round < 4; ++round) {
    for (size_t size : sizes)
      for (int k = 0; k < 3; ++k) {
        auto* p = static_cast<unsigned char*>(xmlMalloc(size));
        ASSERT_NE(p, nullptr);
        ASSERT_GE(malloc_usable_size(p), size);
        std::memset(p, mark, size);
        live.push_back({p, size, mark++});
      }
    // Every other block back, to be handed out in the next round beside the rest.
    std::vector<TBlock> kept;
    for (size_t i = 0; i < live.size(); ++i) {
      ASSERT_TRUE(Intact(live[i])) << "block of " << live[i].Size << " bytes overwritten";
      if (i % 2)
        xmlFree(live[i].P);
      else
        kept.push_back(live[i]);
    }
    live = std::move(kept);
  }
  for (const TBlock& b : live) {
    EXPECT_TRUE(Intact(b));
    xmlFree(b.P);
  }
}

// Both sides free each other's blocks: the C library's before the switch, and the cache's
// after switching back; a grown block keeps its bytes.
TEST_F(XmlMemoryTest, TheCLibraryAndTheCacheFreeEachOthersBlocks) {
  xml::UseXmlBlockCache(false);
  xmlChar* before = xmlStrdup(BAD_CAST "made before");
  xml::UseXmlBlockCache(true);
  xmlChar* during = xmlStrdup(BAD_CAST "made with the cache");
  char* copy = xmlMemStrdup("a copy");
  EXPECT_STREQ(copy, "a copy");
  xmlFree(before);
  auto* grown = static_cast<char*>(xmlRealloc(copy, 5000));
  ASSERT_NE(grown, nullptr);
  EXPECT_STREQ(grown, "a copy");
  xmlFree(grown);
  xml::UseXmlBlockCache(false);
  EXPECT_STREQ(reinterpret_cast<char*>(during), "made with the cache");
  xmlFree(during);
}

// Trees read on one thread and freed on another, as the player's freeing thread does, then
// both threads end and hand their blocks back.
TEST_F(XmlMemoryTest, TreesFreedOnAnotherThread) {
  std::string text = "<root>";
  for (int i = 0; i < 500; ++i)
    text += "<q n=\"" + std::to_string(i) + "\">text " + std::to_string(i) + "</q>";
  text += "</root>";
  for (int round = 0; round < 3; ++round) {
    std::vector<xmlDocPtr> docs(20);
    std::thread reader([&] {
      for (xmlDocPtr& d : docs)
        d = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0);
    });
    reader.join();
    std::thread freer([&] {
      for (xmlDocPtr d : docs) {
        ASSERT_NE(d, nullptr);
        xmlFreeDoc(d);
      }
    });
    freer.join();
  }
  // The main thread reads and writes a document with the blocks it kept.
  xml::TDocPtr doc(xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0));
  ASSERT_TRUE(doc);
  xmlChar* out = nullptr;
  int len = 0;
  xmlDocDumpMemory(doc.get(), &out, &len);
  ASSERT_NE(out, nullptr);
  EXPECT_NE(std::string(reinterpret_cast<char*>(out), len).find("<q n=\"499\">text 499</q>"),
            std::string::npos);
  xmlFree(out);
}

}  // namespace
