/*
 * Checks the zip writer and reader against each other and against the raw bytes of the archive.
 * Build writes members into a string and Extract reads one back, while Directory decodes the
 * central directory by itself, so header fields are verified without the reader under test.
 * Several tests patch bytes at the offsets Directory reports to make archives the writer would not
 * produce. The rest covers name lookup, limits on size and count, and what happens to the output
 * string when a member is missing, refused or damaged.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "package/StreamZip.h"

using namespace nimbrel;

namespace {

// Zip numbers are little-endian, so the loop goes from the highest byte down: 50 4B 01 02 becomes
// 0x02014b50. The cast to unsigned char keeps bytes from 0x80 up from being sign-extended over the
// others.
uint32_t Get32(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i)
    v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}
uint16_t Get16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(b[at]) |
                               (static_cast<unsigned char>(b[at + 1]) << 8));
}
// Overwrites four bytes in place and never changes the length, so offsets taken from Directory
// stay valid after a patch.
void Put32(std::string& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// The central directory entries as the archive declares them.
struct Entry {
  std::string name;
  uint16_t versionNeeded, flags, method, extraLen, commentLen;
  uint32_t compSize, size;
  // Offsets into the archive string of the entry's central header and of its local header, kept so
  // that tests can patch either one.
  size_t central, local;
};

std::vector<Entry> Directory(const std::string& zip) {
  // The end record closes the archive, so the search runs from the back; the entry count is at
  // offset 10 in it and the directory's start at offset 16.
  size_t eocd = zip.rfind(std::string("PK\x05\x06", 4));
  EXPECT_NE(eocd, std::string::npos);
  uint16_t count = Get16(zip, eocd + 10);
  size_t at = Get32(zip, eocd + 16);
  std::vector<Entry> out;
  for (uint16_t i = 0; i < count; ++i) {
    EXPECT_EQ(Get32(zip, at), 0x02014b50u);
    Entry e;
    e.versionNeeded = Get16(zip, at + 6);
    e.flags = Get16(zip, at + 8);
    e.method = Get16(zip, at + 10);
    e.compSize = Get32(zip, at + 20);
    e.size = Get32(zip, at + 24);
    uint16_t nameLen = Get16(zip, at + 28);
    e.extraLen = Get16(zip, at + 30);
    e.commentLen = Get16(zip, at + 32);
    e.local = Get32(zip, at + 42);
    e.central = at;
    e.name = zip.substr(at + 46, nameLen);
    out.push_back(e);
    // A central header has 46 fixed bytes followed by name, extra field and comment, whose lengths
    // vary, so all three are needed to reach the next entry.
    at += 46 + nameLen + e.extraLen + e.commentLen;
  }
  return out;
}

// The writer works on the caller's string, so the archive has to be closed before that string is
// returned; closing completes it.
std::string Build(const std::vector<std::pair<std::string, std::string>>& members) {
  std::string zip;
  TStreamZip writer;
  writer.OpenArchive(zip);
  for (const auto& [name, data] : members)
    writer.AddStream(name, &data);
  writer.CloseArchive();
  return zip;
}

// A prefilled out shows what extraction does to existing content: a member's data is appended, and
// a missing member adds nothing.
std::string Extract(const std::string& zip, const std::string& name, std::string out = {}) {
  TStreamUnZip reader;
  reader.OpenStream(zip);
  reader.ExtractToStream(name, out);
  return out;
}

// Two hundred nearly equal items make this text shrink well under deflate. The byte-order mark and
// the CR LF must come back unchanged, which would expose any text conversion on the way.
const std::string kDocument = [] {
  std::string s = "\xEF\xBB\xBF<?xml version=\"1.0\"?>\r\n<doc>";
  for (int i = 0; i < 200; ++i)
    s += "<item n=\"" + std::to_string(i) + "\">text</item>";
  return s + "</doc>";
}();

}  // namespace

// Repetitive documents are deflated (method 8, version 20), while data that deflate cannot shrink
// is stored (method 0, version 10). That covers the noise-like picture, the two-byte text and the
// empty member.
TEST(StreamZip, PackageLayoutAndMethods) {
  std::string picture;
  uint32_t seed = 12345;
  for (int i = 0; i < 300; ++i) {
    // Fixed seed and unsigned wrap-around give the same bytes in every run. The top byte is used
    // because the low bits of such a generator repeat after short periods.
    seed = seed * 1103515245u + 12345u;
    picture += static_cast<char>(seed >> 24);
  }
  std::string zip = Build({{"scontent.xml", kDocument},
                           {"settings.xml", kDocument + "<!-- s -->"},
                           {"img/pic.gif", picture},
                           {"tiny.txt", "ab"},
                           {"empty.txt", ""}});
  std::vector<Entry> dir = Directory(zip);
  ASSERT_EQ(dir.size(), 5u);
  struct {
    const char* name;
    uint16_t method, version;
  } expected[] = {{"scontent.xml", 8, 20},
                  {"settings.xml", 8, 20},
                  {"img/pic.gif", 0, 10},
                  {"tiny.txt", 0, 10},
                  {"empty.txt", 0, 10}};
  for (size_t i = 0; i < dir.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(dir[i].name, expected[i].name);
    EXPECT_EQ(dir[i].method, expected[i].method);
    EXPECT_EQ(dir[i].versionNeeded, expected[i].version);
    EXPECT_EQ(dir[i].flags, 0);
    EXPECT_EQ(dir[i].extraLen, 0);
    EXPECT_EQ(dir[i].commentLen, 0);
    // The local header says the same.
    EXPECT_EQ(Get16(zip, dir[i].local + 4), expected[i].version);
    // A local header lacks the "version made by" field of the central one, so the same fields sit
    // two bytes earlier: version at 4 instead of 6, method at 8 instead of 10.
    EXPECT_EQ(Get16(zip, dir[i].local + 8), expected[i].method);
  }
  EXPECT_EQ(dir[4].size, 0u);
  EXPECT_LT(dir[0].compSize, dir[0].size);

  EXPECT_EQ(Extract(zip, "scontent.xml"), kDocument);
  EXPECT_EQ(Extract(zip, "SETTINGS.XML"), kDocument + "<!-- s -->");
  EXPECT_EQ(Extract(zip, "Img/Pic.GIF"), picture);
  EXPECT_EQ(Extract(zip, "empty.txt", "kept"), "kept");
}

// Random bytes followed by ever more zeros: deflate's overhead shrinks by at most a byte per
// zero, so one of these members deflates to exactly its own length, and stays deflated.
TEST(StreamZip, OnlyMembersThatDeflateMakesLargerAreStored) {
  std::string random;
  uint32_t seed = 777;
  for (int i = 0; i < 300; ++i) {
    seed = seed * 1103515245u + 12345u;
    random += static_cast<char>(seed >> 24);
  }
  std::vector<std::pair<std::string, std::string>> members;
  for (int zeros = 0; zeros < 200; ++zeros)
    members.emplace_back(std::string("m").append(std::to_string(zeros)),
                         random + std::string(zeros, '\0'));
  // Tells whether the series really reached the equal-size case; without it the test could pass
  // without ever touching the boundary.
  bool evenDeflated = false;
  for (const Entry& e : Directory(Build(members))) {
    SCOPED_TRACE(e.name);
    if (e.method == 8) {
      EXPECT_LE(e.compSize, e.size);
    }
    evenDeflated |= e.method == 8 && e.compSize == e.size;
  }
  EXPECT_TRUE(evenDeflated);
}

// Names are compared without letter case on writing too, so the second and third additions are
// dropped and two entries remain. Position 4 skips the first four bytes, and "0123456789" is
// stored as "456789".
TEST(StreamZip, RepeatedNameKeepsFirstAndPositionIsHonoured) {
  std::string zip;
  std::string first = "first", second = "second", tail = "0123456789";
  TStreamZip writer;
  writer.OpenArchive(zip);
  writer.AddStream("a.gif", &first);
  writer.AddStream("A.GIF", &second);
  writer.AddStream("a.gif", &second);
  writer.AddStream("tail.bin", &tail, 4);
  writer.CloseArchive();
  ASSERT_EQ(Directory(zip).size(), 2u);
  EXPECT_EQ(Extract(zip, "a.gif"), "first");
  EXPECT_EQ(Extract(zip, "tail.bin"), "456789");

  // Names beyond ASCII are kept as written and found again byte for byte.
  std::string utf8 = Build({{"рисунок.gif", "pic"}});
  EXPECT_EQ(Directory(utf8)[0].name, "рисунок.gif");
  EXPECT_EQ(Extract(utf8, "рисунок.gif"), "pic");
}

TEST(StreamZip, DestructorFinishesAnOpenArchive) {
  std::string zip, data = "x";
  {
    // The inner block ends the writer's life without CloseArchive. The output string is declared
    // outside it because the destructor still writes there.
    TStreamZip writer;
    writer.OpenArchive(zip);
    writer.AddStream("x", &data);
  }
  EXPECT_EQ(Extract(zip, "x"), "x");
}

TEST(StreamZip, Failures) {
  TStreamZip writer;
  std::string zip;
  writer.OpenArchive(zip);
  EXPECT_THAT([&] { writer.AddStream("a", nullptr); },
              ::testing::ThrowsMessage<std::runtime_error>("Stream is nil"));

  std::string truncated = Build({{"a", kDocument}});
  // An end record without a comment is 22 bytes, so cutting 30 removes it whole along with the
  // tail of the directory entry.
  truncated.resize(truncated.size() - 30);
  for (std::string bad : {std::string("not a zip at all, just text"), truncated, std::string()}) {
    TStreamUnZip reader;
    EXPECT_THAT([&] { reader.OpenStream(bad); },
                ::testing::ThrowsMessage<std::runtime_error>("Not a zip archive"));
  }

  // A missing member leaves the output as it was.
  std::string good = Build({{"a", "1"}});
  EXPECT_EQ(Extract(good, "b", "prefilled"), "prefilled");
  EXPECT_EQ(Extract(good, "a", "prefilled"), "prefilled1");
}

TEST(StreamZip, DeclaredHugeMemberIsRefused) {
  std::string zip = Build({{"bomb.xml", kDocument}});
  Entry e = Directory(zip)[0];
  // One byte above the limit for a single member. Only the declared size changes, in both headers
  // (offset 24 in the central, 22 in the local one), so the refusal must come from the declaration
  // and not from the amount of data.
  uint32_t huge = static_cast<uint32_t>(kMaxZipMemberSize + 1);
  Put32(zip, e.central + 24, huge);
  Put32(zip, e.local + 22, huge);
  std::string out = "untouched";
  TStreamUnZip reader;
  reader.OpenStream(zip);
  EXPECT_THAT([&] { reader.ExtractToStream("bomb.xml", out); },
              ::testing::ThrowsMessage<std::runtime_error>(::testing::AllOf(
                  ::testing::HasSubstr("bomb.xml"), ::testing::HasSubstr("256 MiB"))));
  EXPECT_EQ(out, "untouched");
}

TEST(StreamZip, MemberCountAndTotalSizeAreBounded) {
  // At the bound every member is found by name, letter case ignored, the first of a name.
  std::vector<std::pair<std::string, std::string>> members;
  for (uint64_t i = 0; i < kMaxZipMembers; ++i)
    members.emplace_back(std::string("P").append(std::to_string(i)).append(".gif"),
                         std::to_string(i));
  std::string full = Build(members);
  TStreamUnZip reader;
  reader.OpenStream(full);
  std::string out;
  reader.ExtractToStream("p9999.GIF", out);
  EXPECT_EQ(out, "9999");

  members.emplace_back("one-more", "");
  std::string over = Build(members);
  EXPECT_THAT([&] { reader.OpenStream(over); },
              ::testing::ThrowsMessage<std::runtime_error>(
                  "ZIP archive has more than 10000 members, far more than any package or "
                  "results file"));

  // Five members declaring 250 MiB each are refused before any is read.
  std::string zip = Build({{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}, {"e", "5"}});
  // Each size stays below the 256 MiB limit for one member, but five times 250 is 1250 MiB, so
  // only the limit on the total can refuse this archive.
  for (const Entry& e : Directory(zip))
    Put32(zip, e.central + 24, 250u * 1024 * 1024);
  EXPECT_THAT([&] { reader.OpenStream(zip); },
              ::testing::ThrowsMessage<std::runtime_error>(
                  "ZIP archive unpacks to more than 1024 MiB, far more than any package or "
                  "results file"));
  // This reader had an archive open earlier; a refused one does not leave it open on the old
  // contents.
  EXPECT_FALSE(reader.IsOpen());
}

TEST(StreamZip, CorruptMemberDataLeavesOutputUntouched) {
  std::string zip = Build({{"doc.xml", kDocument}});
  Entry e = Directory(zip)[0];
  // The data follows the 30 fixed bytes of the local header and the name. Leaving out an extra
  // field relies on the writer adding none.
  size_t data = e.local + 30 + e.name.size();
  // XOR with a nonzero value changes all sixteen bytes. They lie inside the compressed data, so
  // both headers stay intact and the member is still found.
  for (size_t i = 0; i < 16; ++i)
    zip[data + 10 + i] = static_cast<char>(zip[data + 10 + i] ^ 0x5A);
  // Unlike an oversized member, damaged data raises no exception here, and nothing that was
  // unpacked before the damage reaches the output.
  EXPECT_EQ(Extract(zip, "doc.xml", "old"), "old");
}
