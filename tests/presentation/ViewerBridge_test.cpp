// The viewer bridge's three image sources, the timer picture and the built-in
// pictures.
#include "presentation/ViewerBridge.h"

#include <gd.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "presentation/Prefixes.h"
#include "resources/BuiltinResources.h"
#include "util/LocaleInfo.h"

using namespace nimbrel;

namespace {

// Decodes GIF bytes and owns the resulting gd image until the end of the scope. gd returns null
// for bytes it cannot decode, so tests assert on im before reading sizes or pixels. The const_cast
// only satisfies gd's signature; the data is just read.
struct Gif {
  explicit Gif(const std::string& bytes)
      : im(gdImageCreateFromGifPtr(static_cast<int>(bytes.size()),
                                   const_cast<char*>(bytes.data()))) {}
  ~Gif() {
    if (im) gdImageDestroy(im);
  }
  gdImagePtr im;
};

// The prefix of a request decides its source. After the test prefix, the rest without its slash
// goes to the first callback, and an empty answer is passed on as an empty string. The second
// callback supplies the time left for the timer picture. A name with neither prefix is looked up
// among the built-in pictures, where a missing one throws.
TEST(ViewerBridge, ServesPackageTimerAndBuiltInSources) {
  std::map<std::string, std::string> package{{"pic.gif", "PIC"}, {"img/pic.gif", "NESTED"}};
  std::vector<std::string> asked;
  TViewerBridge bridge(
      [&](const std::string& name) {
        // Recorded before the lookup, so requests for missing files are listed too.
        asked.push_back(name);
        auto it = package.find(name);
        return it == package.end() ? std::string() : it->second;
      },
      [] { return 899; });
  const std::string test(TestResourcePrefix);
  EXPECT_EQ(bridge.ImageRequest(test + "/pic.gif"), "PIC");
  EXPECT_EQ(bridge.ImageRequest(test + "/img/pic.gif"), "NESTED");
  EXPECT_EQ(bridge.ImageRequest(test + "/missing.gif"), "");
  // Read anew every time.
  package["pic.gif"] = "CHANGED";
  EXPECT_EQ(bridge.ImageRequest(test + "/pic.gif"), "CHANGED");
  // pic.gif stands in the list twice, which proves that the second request reached the callback
  // and was not answered from a stored copy.
  EXPECT_EQ(asked, (std::vector<std::string>{"pic.gif", "img/pic.gif", "missing.gif", "pic.gif"}));

  // Any name after the system prefix gives the timer picture.
  for (const char* name : {"/timer.gif", "/anything", ""}) {
    // Even the bare prefix with nothing after it works. The width of 54 identifies the timer
    // picture.
    Gif g(bridge.ImageRequest(std::string(SystemResourcePrefix) + name));
    ASSERT_NE(g.im, nullptr) << name;
    EXPECT_EQ(gdImageSX(g.im), 54);
  }

  // Built-in names ignore case; a missing one fails.
  EXPECT_EQ(bridge.ImageRequest("ENTERL_GIF"), bridge.ImageRequest("enterL_gif"));
  EXPECT_EQ(bridge.ImageRequest("enterl_gif"), std::string(resources::Get("ENTERL_GIF")));
  EXPECT_THROW(bridge.ImageRequest("no_such_gif"), std::runtime_error);
  // Still the four names from above: neither timer nor built-in requests ask the package.
  EXPECT_EQ(asked.size(), 4u);
}

// The times cover zero, under an hour (899 is 0:14:59), over an hour (5399 is 1:29:59) and more
// than a day. Whatever the text, the size is fixed and the background colour is the transparent
// one. gd gives the transparent colour as a palette index, or -1 if there is none, hence the check
// before its parts are read.
TEST(TimerImage, SizeColoursAndTransparency) {
  for (int left : {0, 899, 5399, 86400 + 61}) {
    std::string bytes = DrawTimerImage(left);
    ASSERT_EQ(bytes.substr(0, 3), "GIF");
    Gif g(bytes);
    ASSERT_NE(g.im, nullptr);
    EXPECT_EQ(gdImageSX(g.im), 54);
    EXPECT_EQ(gdImageSY(g.im), 20);
    int t = gdImageGetTransparent(g.im);
    ASSERT_GE(t, 0);
    EXPECT_EQ(gdImageRed(g.im, t), 0x3E);
    EXPECT_EQ(gdImageGreen(g.im, t), 0x66);
    EXPECT_EQ(gdImageBlue(g.im, t), 0x9C);
    // The corners are background; the text puts white pixels into the picture.
    EXPECT_EQ(gdImageGetPixel(g.im, 0, 0), t);
    EXPECT_EQ(gdImageGetPixel(g.im, 53, 19), t);
    int white = 0, topRows = 0;
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 54; ++x) {
        int c = gdImageGetPixel(g.im, x, y);
        // Background pixels have red 0x3E and green 0x66, far below the limit, so only the text is
        // counted. Despite its name, topRows counts white pixels in the whole margin: the four top
        // rows, the two left columns and the last column, where text that is too wide would show.
        if (gdImageRed(g.im, c) > 0xF0 && gdImageGreen(g.im, c) > 0xF0) {
          ++white;
          if (y < 4 || x < 2 || x == 53) ++topRows;
        }
      }
    EXPECT_GT(white, 20) << left;
    EXPECT_EQ(topRows, 0) << "text above or left of (2, 4), or cut off at the right";
  }
  // Different times give different pictures.
  EXPECT_NE(DrawTimerImage(899), DrawTimerImage(898));
}

TEST(TimerImage, UsesTheLongTimeFormat) {
  // The override is shared state that DrawTimerImage reads at each call. With %H the time 899 is
  // written 00:14:59, while 36000 gives 10:00:00, which has no zero to lose when the format
  // changes to %-H.
  SetLocaleFormatsOverride(TLocaleFormats{".", "%d.%m.%Y", "%H:%M:%S"});
  std::string padded = DrawTimerImage(899), ten = DrawTimerImage(36000);
  // Hours without a leading zero: 0:14:59 differs, 10:00:00 does not.
  SetLocaleFormatsOverride(TLocaleFormats{".", "%d.%m.%Y", "%-H:%M:%S"});
  EXPECT_NE(DrawTimerImage(899), padded);
  EXPECT_EQ(DrawTimerImage(36000), ten);
  // Takes the override away again so that later tests do not inherit it. The checks above are
  // EXPECT and not ASSERT, so this line is reached even when one of them fails.
  SetLocaleFormatsOverride(std::nullopt);
}

TEST(BuiltInPictures, SizesWithoutTransparency) {
  // The frame pieces have to fit together: the three top ones are 38 high, the three bottom ones
  // 8, and the left and right ones 10 wide. A change to one picture's size must be carried through
  // its row or column.
  struct Case {
    const char* name;
    int w, h;
  } cases[] = {
      {"STARTBTN_GIF", 320, 141}, {"SAVERESULTBTN_GIF", 222, 42}, {"TOPBAR_GIF", 1, 49},
      {"LEFTTOP_GIF", 10, 38},    {"CENTERTOP_GIF", 1, 38},       {"RIGHTTOP_GIF", 10, 38},
      {"LEFTMIDDLE_GIF", 10, 3},  {"RIGHTMIDDLE_GIF", 10, 3},     {"LEFTBOTTOM_GIF", 10, 8},
      {"CENTERBOTTOM_GIF", 1, 8}, {"RIGHTBOTTOM_GIF", 10, 8},     {"SELECT_GIF", 16, 16},
      {"INDEX_GIF", 16, 16},      {"ENTERL_GIF", 10, 20},         {"ENTERP_GIF", 10, 20},
      {"GMARKER_GIF", 12, 12},    {"RMARKER_GIF", 12, 12},        {"YMARKER_GIF", 12, 12}};
  for (const Case& c : cases) {
    std::string bytes(resources::Get(c.name));
    Gif g(bytes);
    ASSERT_NE(g.im, nullptr) << c.name;
    EXPECT_EQ(gdImageSX(g.im), c.w) << c.name;
    EXPECT_EQ(gdImageSY(g.im), c.h) << c.name;
    EXPECT_EQ(gdImageGetTransparent(g.im), -1) << c.name;
  }
  // The markers' fills.
  struct Fill {
    const char* name;
    int r, g, b;
  } fills[] = {{"GMARKER_GIF", 0x00, 0xA6, 0x50},
               {"RMARKER_GIF", 0xFF, 0, 0},
               {"YMARKER_GIF", 0xFF, 0xFF, 0}};
  for (const Fill& f : fills) {
    Gif g{std::string(resources::Get(f.name))};
    // Pixel (6, 6) lies in the middle of the 12 by 12 marker, away from its edge. It yields a
    // palette index, so the colour is read through the image.
    int c = gdImageGetPixel(g.im, 6, 6);
    EXPECT_EQ(gdImageRed(g.im, c), f.r) << f.name;
    EXPECT_EQ(gdImageGreen(g.im, c), f.g) << f.name;
    EXPECT_EQ(gdImageBlue(g.im, c), f.b) << f.name;
  }
  // The frame's corners meet the page colour exactly.
  Gif corner{std::string(resources::Get("LEFTTOP_GIF"))};
  // Compared exactly, since even a slightly different shade would show as a visible corner against
  // the page.
  int c = gdImageGetPixel(corner.im, 0, 0);
  EXPECT_EQ(gdImageRed(corner.im, c), 0x75);
  EXPECT_EQ(gdImageGreen(corner.im, c), 0x8D);
  EXPECT_EQ(gdImageBlue(corner.im, c), 0xB0);
}

}  // namespace
