// Build-time generator of the built-in page pictures: draws each one with libgd
// and writes it as a GIF into the folder given on the command line.
// Usage: draw_pictures OUTDIR
#include <fontconfig/fontconfig.h>
#include <gd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

namespace {

// Channels run from 0 to 255. Tc shifts them into one integer without masking, so a larger value
// would spill into the neighbouring channel.
struct Rgb {
  int r, g, b;
};

constexpr Rgb kPage{0x75, 0x8D, 0xB0};
constexpr Rgb kPanel{0xE6, 0xE9, 0xF0};
constexpr Rgb kHeadTop{0x37, 0x5B, 0x8C};
constexpr Rgb kHeadBottom{0x3D, 0x63, 0x98};
constexpr Rgb kBarTop{0x38, 0x5D, 0x8E};
constexpr Rgb kBarBottom{0x3B, 0x61, 0x95};
constexpr Rgb kFootEdge{0x3E, 0x4B, 0x5E};
constexpr Rgb kTitle{0x35, 0x57, 0xB4};
constexpr Rgb kRule{0x35, 0x57, 0x87};
constexpr Rgb kWhite{0xFF, 0xFF, 0xFF};

// Blends each channel and rounds to the nearest integer: halfway from kHeadTop to kHeadBottom, red
// goes from 55 to 61 and gives 58. Clamping t makes positions past either end give the end colour.
Rgb Mix(Rgb a, Rgb b, double t) {
  t = std::clamp(t, 0.0, 1.0);
  return {static_cast<int>(std::lround(a.r + (b.r - a.r) * t)),
          static_cast<int>(std::lround(a.g + (b.g - a.g) * t)),
          static_cast<int>(std::lround(a.b + (b.b - a.b) * t))};
}

int Tc(Rgb c) {
  return gdTrueColor(c.r, c.g, c.b);
}

// Paints every pixel from a colour function sampled 4 x 4 times per pixel, so
// curved edges come out smooth.
void Paint(gdImagePtr im, const std::function<Rgb(double, double)>& colourAt) {
  for (int y = 0; y < gdImageSY(im); ++y)
    for (int x = 0; x < gdImageSX(im); ++x) {
      int r = 0, g = 0, b = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          Rgb c = colourAt(x + (sx + 0.5) / 4, y + (sy + 0.5) / 4);
          r += c.r, g += c.g, b += c.b;
        }
      // Adding 8 before dividing by 16 rounds to nearest, and a pixel whose 16 samples agree keeps
      // its exact colour: (16 * 117 + 8) / 16 is 117.
      gdImageSetPixel(im, x, y, gdTrueColor((r + 8) / 16, (g + 8) / 16, (b + 8) / 16));
    }
}

// Distance from (x, y) into a rounded rectangle [0,w]x[0,h] whose corners have
// radius r (only the corners flagged); negative outside.
double Inside(double x, double y, double w, double h, double r, bool top, bool bottom) {
  // In a flagged corner the distance is taken to the arc, elsewhere to the nearest side. In the 21
  // x 49 frame with radius 6, the point (1, 1) is measured from (6, 6) and gives 6 - 7.07 = -1.07,
  // outside; (1, 20) gives 1.
  double cx = x, cy = y;
  bool corner = false;
  if (top && y < r && (x < r || x > w - r)) {
    cx = x < r ? r : w - r, cy = r, corner = true;
  } else if (bottom && y > h - r && (x < r || x > w - r)) {
    cx = x < r ? r : w - r, cy = h - r, corner = true;
  }
  if (corner) return r - std::hypot(x - cx, y - cy);
  return std::min(std::min(x, w - x), std::min(y, h - y));
}

bool Text(gdImagePtr im, Rgb colour, const char* font, double pt, int x, int y, const char* text) {
  int brect[8];
  char* err = gdImageStringFT(im, brect, Tc(colour), const_cast<char*>(font), pt, 0, x, y,
                              const_cast<char*>(text));
  if (err) std::fprintf(stderr, "draw_pictures: %s: %s\n", font, err);
  return !err;
}

// Size of a text's ink box and the offset of its top left corner from the origin.
bool Measure(const char* font, double pt, const char* text, int& w, int& h, int& left, int& top) {
  // With a null image gd draws nothing and just fills brect with x, y pairs: lower left, lower
  // right, upper right, upper left. The four outputs are set only on success.
  int brect[8];
  char* err = gdImageStringFT(nullptr, brect, 0, const_cast<char*>(font), pt, 0, 0, 0,
                              const_cast<char*>(text));
  if (err) {
    std::fprintf(stderr, "draw_pictures: %s: %s\n", font, err);
    return false;
  }
  left = brect[6], top = brect[7];
  w = brect[2] - brect[6], h = brect[3] - brect[7];
  return true;
}

bool CenteredText(gdImagePtr im, Rgb colour, const char* font, double pt, double cx, double cy,
                  const char* text) {
  int w, h, left, top;
  if (!Measure(font, pt, text, w, h, left, top)) return false;
  // Subtracting left turns the wanted ink edge into the text origin. With cx 160, w 100 and left
  // 2, x is 110 - 2 = 108, and the ink runs from 110 to 210.
  int x = static_cast<int>(std::lround(cx - w / 2.0)) - left;
  int y = static_cast<int>(std::lround(cy - h / 2.0)) - top;
  return Text(im, colour, font, pt, x, y, text);
}

// Writes the picture as a GIF without transparency: exact colours when there are
// few enough for one palette, else libgd's quantiser.
bool Save(gdImagePtr tc, const std::string& dir, const char* name) {
  std::set<int> colours;
  for (int y = 0; y < gdImageSY(tc); ++y)
    for (int x = 0; x < gdImageSX(tc); ++x)
      colours.insert(gdImageGetTrueColorPixel(tc, x, y));
  gdImagePtr pal = nullptr;
  // A GIF palette holds at most 256 entries. Within that limit gdImageColorResolve finds or
  // allocates an exact entry, so no colour shifts.
  if (colours.size() <= 256) {
    pal = gdImageCreate(gdImageSX(tc), gdImageSY(tc));
    for (int y = 0; y < gdImageSY(tc); ++y)
      for (int x = 0; x < gdImageSX(tc); ++x) {
        int c = gdImageGetTrueColorPixel(tc, x, y);
        gdImageSetPixel(pal, x, y,
                        gdImageColorResolve(pal, gdTrueColorGetRed(c), gdTrueColorGetGreen(c),
                                            gdTrueColorGetBlue(c)));
      }
  } else {
    pal = gdImageCreatePaletteFromTrueColor(tc, 1, 256);
  }
  // Save owns tc from the call on and frees it before the first early return, so callers must not
  // use the image again.
  gdImageDestroy(tc);
  if (!pal) return false;
  int size = 0;
  void* data = gdImageGifPtr(pal, &size);
  gdImageDestroy(pal);
  if (!data) return false;
  std::string path = dir + "/" + name + ".gif";
  FILE* f = std::fopen(path.c_str(), "wb");
  bool ok = f && std::fwrite(data, 1, size, f) == static_cast<size_t>(size);
  // fclose is called first in the expression, so the file is closed even after a short write. Its
  // result counts because buffered bytes may fail to be written until then.
  if (f) ok = std::fclose(f) == 0 && ok;
  gdFree(data);
  if (!ok) std::fprintf(stderr, "draw_pictures: cannot write %s\n", path.c_str());
  return ok;
}

// The panel frame is drawn once as a whole, 21 x 49 pixels (10 + 1 + 10 wide,
// 38 + 3 + 8 high), and cut into its nine pieces, so the pieces always meet.
constexpr int kFrameW = 21, kFrameH = 49, kHeadH = 38, kFootH = 8, kSide = 10;
// Both are in pixels. On a straight side, an edge of 1.5 covers the first pixel and half the
// samples of the second, which comes out as an even mix of edge and panel.
constexpr double kRadius = 6, kEdge = 1.5;

// The order of the tests matters: the head comes before the edge, so its gradient reaches the rim
// without an outline. Below it the edge is kHeadBottom down to y = 43, where the rounded foot
// begins and kFootEdge takes over.
Rgb FrameAt(double x, double y) {
  double d = Inside(x, y, kFrameW, kFrameH, kRadius, true, true);
  if (d <= 0) return kPage;
  if (y < kHeadH) return Mix(kHeadTop, kHeadBottom, y / kHeadH);
  if (d < kEdge) return y > kFrameH - kRadius ? kFootEdge : kHeadBottom;
  return kPanel;
}

// The piece is a window on the whole frame: adding x0 and y0 makes it sample the points that one
// uncut drawing would.
bool FramePiece(const std::string& dir, const char* name, int x0, int y0, int w, int h) {
  gdImagePtr im = gdImageCreateTrueColor(w, h);
  Paint(im, [&](double x, double y) { return FrameAt(x0 + x, y0 + y); });
  return Save(im, dir, name);
}

// Cuts at y = 38 and 41 and at x = 10 and 11. The literal 3 and 1 are the gaps between those cuts
// and must follow if the frame sizes change.
bool DrawFrame(const std::string& dir) {
  const int midY = kHeadH, footY = kFrameH - kFootH, right = kFrameW - kSide;
  return FramePiece(dir, "lefttop", 0, 0, kSide, kHeadH) &&
         FramePiece(dir, "centertop", kSide, 0, 1, kHeadH) &&
         FramePiece(dir, "righttop", right, 0, kSide, kHeadH) &&
         FramePiece(dir, "leftmiddle", 0, midY, kSide, 3) &&
         FramePiece(dir, "rightmiddle", right, midY, kSide, 3) &&
         FramePiece(dir, "leftbottom", 0, footY, kSide, kFootH) &&
         FramePiece(dir, "centerbottom", kSide, footY, 1, kFootH) &&
         FramePiece(dir, "rightbottom", right, footY, kSide, kFootH);
}

// y counts pixels from the top of the 49 pixel bar. The bar and the save button share this
// gradient, so their colours line up.
Rgb BarAt(double y) {
  return Mix(kBarTop, kBarBottom, y / 49);
}

bool DrawTopBar(const std::string& dir) {
  gdImagePtr im = gdImageCreateTrueColor(1, 49);
  Paint(im, [](double, double y) { return BarAt(y); });
  return Save(im, dir, "topbar");
}

bool DrawStartButton(const std::string& dir) {
  const double w = 320, h = 141, r = 22, border = 3;
  const Rgb outline{0x1E, 0x3A, 0x6E}, top{0xC9, 0xDD, 0xF7}, bottom{0x5E, 0x8C, 0xCF};
  gdImagePtr im = gdImageCreateTrueColor(320, 141);
  Paint(im, [&](double x, double y) {
    // The shape is inset by one pixel on each side, which leaves a rim of page colour. Testing
    // from outside inwards gives the outline the first 3 pixels of depth.
    double d = Inside(x - 1, y - 1, w - 2, h - 2, r, true, true);
    if (d <= 0) return kPage;
    if (d < border) return outline;
    return Mix(top, bottom, (y - border) / (h - 2 * border));
  });
  gdImageAlphaBlending(im, 1);
  // A soft shadow under the caption keeps the white letters readable on the light top.
  bool ok = CenteredText(im, outline, "Verdana:bold", 24, w / 2 + 2, h / 2 + 2, "Начать тест") &&
            CenteredText(im, kWhite, "Verdana:bold", 24, w / 2, h / 2, "Начать тест");
  return ok && Save(im, dir, "startbtn");
}

bool DrawSaveButton(const std::string& dir) {
  // Sits 4 px below the top of the bar, so it carries that part of the bar's gradient.
  gdImagePtr im = gdImageCreateTrueColor(222, 42);
  Paint(im, [](double, double y) { return BarAt(y + 4); });
  const Rgb green{0x2E, 0x9E, 0x3E}, dark{0x1B, 0x5E, 0x25}, label{0xF2, 0xF4, 0xF7};
  // Diskette: body, shutter and label.
  const int x0 = 8, y0 = 7, s = 28;
  // Filled rectangles include both corners, hence the - 1: the body covers columns 8 to 35 and
  // rows 7 to 34, with 7 free rows above and below.
  gdImageFilledRectangle(im, x0, y0, x0 + s - 1, y0 + s - 1, Tc(green));
  gdImageRectangle(im, x0, y0, x0 + s - 1, y0 + s - 1, Tc(dark));
  gdImageFilledRectangle(im, x0 + 7, y0 + 1, x0 + s - 8, y0 + 9, Tc(dark));
  gdImageFilledRectangle(im, x0 + s - 12, y0 + 3, x0 + s - 10, y0 + 7, Tc(green));
  gdImageFilledRectangle(im, x0 + 4, y0 + 15, x0 + s - 5, y0 + s - 3, Tc(label));
  gdImageLine(im, x0 + 7, y0 + 19, x0 + s - 8, y0 + 19, Tc(kRule));
  gdImageLine(im, x0 + 7, y0 + 22, x0 + s - 8, y0 + 22, Tc(kRule));
  int w, h, left, top;
  const char* caption = "сохранить результаты";
  if (!Measure("Verdana", 10, caption, w, h, left, top)) return false;
  // Starts the ink at column 46, past the diskette, and centres it on row 21, half the height.
  // With h 13 and top -10 the baseline is 21 - 6 + 10 = 25.
  bool ok = Text(im, kWhite, "Verdana", 10, 46 - left, 21 - h / 2 - top, caption);
  return ok && Save(im, dir, "saveresultbtn");
}

bool DrawBoxes(const std::string& dir) {
  gdImagePtr sel = gdImageCreateTrueColor(16, 16);
  Paint(sel, [](double x, double y) {
    bool in = x >= 2 && x < 14 && y >= 2 && y < 14;
    if (!in) return kPanel;
    // The check mark: two strokes, from (4.5, 8) down to (7, 11) and up to (11.5, 4.5).
    auto near = [&](double ax, double ay, double bx, double by) {
      double vx = bx - ax, vy = by - ay;
      // Projects the sample onto the stroke. Clamping t gives round ends, and the limit 1.1 makes
      // the stroke about 2.2 pixels wide. The end points must differ, or this divides by zero.
      double t = std::clamp(((x - ax) * vx + (y - ay) * vy) / (vx * vx + vy * vy), 0.0, 1.0);
      return std::hypot(x - ax - t * vx, y - ay - t * vy) < 1.1;
    };
    if (near(4.5, 8, 7, 10.8) || near(7, 10.8, 11.5, 4.8)) return kWhite;
    return kTitle;
  });
  gdImagePtr idx = gdImageCreateTrueColor(16, 16);
  Paint(idx, [](double x, double y) {
    bool in = x >= 2 && x < 14 && y >= 2 && y < 14;
    bool inner = x >= 3.5 && x < 12.5 && y >= 3.5 && y < 12.5;
    if (!in) return kPanel;
    return inner ? kWhite : kTitle;
  });
  return Save(sel, dir, "select") && Save(idx, dir, "index");
}

bool DrawBrackets(const std::string& dir) {
  auto bracket = [](bool opening) {
    gdImagePtr im = gdImageCreateTrueColor(10, 20);
    Paint(im, [opening](double x, double y) {
      // The shape is defined once, as the opening bracket over x from 3 to 8; mirroring x moves it
      // to 2 to 7 for the closing one.
      if (!opening) x = 10 - x;
      bool stem = x >= 3 && x < 5 && y >= 2 && y < 18;
      bool arms = x >= 3 && x < 8 && ((y >= 2 && y < 4) || (y >= 16 && y < 18));
      return stem || arms ? kRule : kPanel;
    });
    return im;
  };
  return Save(bracket(true), dir, "enterL") && Save(bracket(false), dir, "enterP");
}

bool DrawMarkers(const std::string& dir) {
  auto marker = [&](const char* name, Rgb fill) {
    gdImagePtr im = gdImageCreateTrueColor(12, 12);
    Paint(im, [fill](double x, double y) {
      if (x < 1 || x >= 11 || y < 1 || y >= 11) return kPanel;
      if (x < 2 || x >= 10 || y < 2 || y >= 10) return kRule;
      return fill;
    });
    return Save(im, dir, name);
  };
  return marker("gmarker", {0x00, 0xA6, 0x50}) && marker("rmarker", {0xFF, 0x00, 0x00}) &&
         marker("ymarker", {0xFF, 0xFF, 0x00});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: draw_pictures OUTDIR\n");
    return 2;
  }
  // "Verdana" resolves through fontconfig to whatever stands in for it here.
  if (!gdFTUseFontConfig(1)) {
    std::fprintf(stderr, "draw_pictures: libgd has no fontconfig support\n");
    return 1;
  }
  std::string dir = argv[1];
  // Stops at the first picture that fails; those already written stay in the folder, and the exit
  // code becomes 1.
  bool ok = DrawFrame(dir) && DrawTopBar(dir) && DrawStartButton(dir) && DrawSaveButton(dir) &&
            DrawBoxes(dir) && DrawBrackets(dir) && DrawMarkers(dir);
  gdFontCacheShutdown();
  FcFini();  // leaves nothing behind for leak checkers
  return ok ? 0 : 1;
}
