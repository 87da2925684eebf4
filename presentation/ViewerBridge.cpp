#include "presentation/ViewerBridge.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H
#include <dlfcn.h>
#include <gif_lib.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <type_traits>
#include <vector>

#include "presentation/Prefixes.h"
#include "resources/BuiltinResources.h"
#include "util/LocaleInfo.h"
#include "util/TextTools.h"

namespace nimbrel {

std::string TimerText(int seconds) {
  if (seconds < 0) seconds = 0;
  // Shown as a time of day: whole days drop out.
  int hour = seconds / 3600 % 24, minute = seconds / 60 % 60, second = seconds % 60;
  return FormatLongTime(hour, minute, second);
}

namespace {

constexpr const char* kCannotDraw = "Cannot draw the timer picture";
constexpr int kWidth = 54, kHeight = 20;
constexpr int kDpi = 96;
// Smoothed edges take one of this many steps between the background and white.
constexpr int kTweenLevels = 8;

struct TRgb {
  uint8_t r, g, b;
  bool operator==(const TRgb&) const = default;
};
constexpr TRgb kBackground{0x3E, 0x66, 0x9C};
constexpr TRgb kWhite{0xFF, 0xFF, 0xFF};

// The font and GIF libraries are opened when the first timer picture is drawn instead of
// being linked: with what they load in turn they were seven of the player's libraries, and
// the dynamic loader took 1-2 ms of every start and of every --help for them.
// clang-format off
#define NIMBREL_FREETYPE_FUNCTIONS(X)                                                       \
  X(FT_Init_FreeType) X(FT_Done_FreeType) X(FT_New_Face) X(FT_Done_Face) X(FT_New_Size)     \
  X(FT_Activate_Size) X(FT_Set_Char_Size) X(FT_Get_Char_Index) X(FT_Get_Kerning)            \
  X(FT_Load_Glyph)
#define NIMBREL_FONTCONFIG_FUNCTIONS(X)                                                     \
  X(FcNameParse) X(FcConfigSubstitute) X(FcDefaultSubstitute) X(FcFontMatch)                \
  X(FcPatternDestroy) X(FcPatternGetString) X(FcPatternGetInteger) X(FcFini)
#define NIMBREL_GIF_FUNCTIONS(X)                                                            \
  X(GifMakeMapObject) X(GifFreeMapObject) X(EGifOpen) X(EGifSetGifVersion)                  \
  X(EGifGCBToExtension) X(EGifPutScreenDesc) X(EGifPutExtension) X(EGifPutImageDesc)        \
  X(EGifPutLine) X(EGifCloseFile)
// clang-format on

class TImageLibraries {
 public:
  // Null when a library or one of its functions is missing.
  static const TImageLibraries* Get() {
    static const TImageLibraries libraries;
    return libraries.ok_ ? &libraries : nullptr;
  }

#define NIMBREL_MEMBER(name) decltype(&::name) name = nullptr;
  NIMBREL_FREETYPE_FUNCTIONS(NIMBREL_MEMBER)
  NIMBREL_FONTCONFIG_FUNCTIONS(NIMBREL_MEMBER)
  NIMBREL_GIF_FUNCTIONS(NIMBREL_MEMBER)
#undef NIMBREL_MEMBER

 private:
  // The libraries stay loaded for the program's life (the face is released at exit).
  TImageLibraries() {
    void* freetype = dlopen("libfreetype.so.6", RTLD_NOW | RTLD_LOCAL);
    void* fontconfig = dlopen("libfontconfig.so.1", RTLD_NOW | RTLD_LOCAL);
    void* gif = dlopen("libgif.so.7", RTLD_NOW | RTLD_LOCAL);
    if (!freetype || !fontconfig || !gif) return;
    bool ok = true;
    auto bind = [&ok](void* library, const char* name, auto& function) {
      function =
          reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
      ok = ok && function;
    };
#define NIMBREL_BIND_FREETYPE(name) bind(freetype, #name, name);
#define NIMBREL_BIND_FONTCONFIG(name) bind(fontconfig, #name, name);
#define NIMBREL_BIND_GIF(name) bind(gif, #name, name);
    NIMBREL_FREETYPE_FUNCTIONS(NIMBREL_BIND_FREETYPE)
    NIMBREL_FONTCONFIG_FUNCTIONS(NIMBREL_BIND_FONTCONFIG)
    NIMBREL_GIF_FUNCTIONS(NIMBREL_BIND_GIF)
#undef NIMBREL_BIND_FREETYPE
#undef NIMBREL_BIND_FONTCONFIG
#undef NIMBREL_BIND_GIF
    ok_ = ok;
  }
  bool ok_ = false;
};

// The installed face fontconfig picks for "Verdana", opened once for the program's life.
class TTimerFont {
 public:
  static TTimerFont& Get() {
    static TTimerFont font;
    return font;
  }
  std::mutex Lock;
  const TImageLibraries* Lib = TImageLibraries::Get();
  FT_Face Face = nullptr;
  // Two sizes of the one face: the picture's pixels and the finer layout.
  FT_Size RenderSize = nullptr;
  FT_Size LayoutSize = nullptr;

 private:
  TTimerFont() {
    if (!Lib) return;
    const TImageLibraries& lib = *Lib;
    if (lib.FT_Init_FreeType(&library_) != 0) return;
    FcPattern* pattern = lib.FcNameParse(reinterpret_cast<const FcChar8*>("Verdana"));
    if (!pattern) return;
    lib.FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    lib.FcConfigSubstitute(nullptr, pattern, FcMatchFont);
    lib.FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = lib.FcFontMatch(nullptr, pattern, &result);
    lib.FcPatternDestroy(pattern);
    if (!match) return;
    FcChar8* file = nullptr;
    int index = 0;
    if (lib.FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      lib.FcPatternGetInteger(match, FC_INDEX, 0, &index);
      if (lib.FT_New_Face(library_, reinterpret_cast<const char*>(file), index, &Face) != 0)
        Face = nullptr;
    }
    if (Face &&
        (lib.FT_New_Size(Face, &RenderSize) != 0 || lib.FT_New_Size(Face, &LayoutSize) != 0))
      RenderSize = LayoutSize = nullptr;
    lib.FcPatternDestroy(match);
    // The face and fontconfig's configuration are released at exit, so leak checkers see
    // nothing left behind.
    std::atexit([] {
      TTimerFont& f = Get();
      const TImageLibraries& lib = *f.Lib;
      if (f.Face) lib.FT_Done_Face(f.Face);
      if (f.library_) lib.FT_Done_FreeType(f.library_);
      f.Face = nullptr;
      f.RenderSize = f.LayoutSize = nullptr;
      f.library_ = nullptr;
      lib.FcFini();
    });
  }
  FT_Library library_ = nullptr;
};

// A palette picture: index 0 is the background, 1 white, then the smoothed edges' tones.
class TPalettePicture {
 public:
  TPalettePicture() : pixels_(kWidth * kHeight, 0), colours_{kBackground, kWhite} {}

  // Index of the colour, added when new (the picture never needs more than the 256 a GIF holds).
  uint8_t Resolve(TRgb c) {
    auto it = std::find(colours_.begin(), colours_.end(), c);
    if (it != colours_.end()) return static_cast<uint8_t>(it - colours_.begin());
    if (colours_.size() == 256) return 1;
    colours_.push_back(c);
    return static_cast<uint8_t>(colours_.size() - 1);
  }
  uint8_t& At(int x, int y) { return pixels_[static_cast<size_t>(y) * kWidth + x]; }
  const TRgb& Colour(uint8_t index) const { return colours_[index]; }

  std::string WriteGif() const;

 private:
  std::vector<uint8_t> pixels_;
  std::vector<TRgb> colours_;
};

int AppendToString(GifFileType* gif, const GifByteType* data, int length) {
  static_cast<std::string*>(gif->UserData)->append(reinterpret_cast<const char*>(data), length);
  return length;
}

std::string TPalettePicture::WriteGif() const {
  const TImageLibraries* libraries = TImageLibraries::Get();
  if (!libraries) throw std::runtime_error(kCannotDraw);
  const TImageLibraries& lib = *libraries;
  int tableSize = 2;
  while (tableSize < static_cast<int>(colours_.size()))
    tableSize *= 2;
  std::vector<GifColorType> table(tableSize, GifColorType{0, 0, 0});
  for (size_t i = 0; i < colours_.size(); ++i)
    table[i] = GifColorType{colours_[i].r, colours_[i].g, colours_[i].b};
  ColorMapObject* map = lib.GifMakeMapObject(tableSize, table.data());
  if (!map) throw std::runtime_error(kCannotDraw);

  std::string out;
  int error = 0;
  GifFileType* gif = lib.EGifOpen(&out, AppendToString, &error);
  if (!gif) {
    lib.GifFreeMapObject(map);
    throw std::runtime_error(kCannotDraw);
  }
  lib.EGifSetGifVersion(gif, true);
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSAL_UNSPECIFIED;
  control.DelayTime = 0;
  control.TransparentColor = 0;
  GifByteType extension[4];
  const size_t extensionLength = lib.EGifGCBToExtension(&control, extension);
  bool ok = lib.EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map) == GIF_OK &&
            lib.EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extensionLength),
                                 extension) == GIF_OK &&
            lib.EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, nullptr) == GIF_OK;
  std::vector<GifPixelType> row(kWidth);
  for (int y = 0; ok && y < kHeight; ++y) {
    std::copy_n(pixels_.begin() + static_cast<ptrdiff_t>(y) * kWidth, kWidth, row.begin());
    ok = lib.EGifPutLine(gif, row.data(), kWidth) == GIF_OK;
  }
  ok = lib.EGifCloseFile(gif, &error) == GIF_OK && ok;
  lib.GifFreeMapObject(map);
  if (!ok) throw std::runtime_error(kCannotDraw);
  return out;
}

// Positions are laid out at a finer resolution than the picture's and only then brought to
// its pixels, so a time keeps the same letter spacing at every size.
constexpr int kLayoutDpi = 300;

// Lays the text out at the size (points) from the base line origin (x, y); gives the right
// edge of the text's box, and draws the text when a picture is given.
int LayOutText(TTimerFont& font, const std::u32string& text, double points, int x, int y,
               TPalettePicture* picture) {
  const TImageLibraries& lib = *font.Lib;
  FT_Face face = font.Face;
  const FT_F26Dot6 size = static_cast<FT_F26Dot6>(points * 64);
  lib.FT_Activate_Size(font.RenderSize);
  if (lib.FT_Set_Char_Size(face, 0, size, kDpi, kDpi) != 0) throw std::runtime_error(kCannotDraw);
  lib.FT_Activate_Size(font.LayoutSize);
  if (lib.FT_Set_Char_Size(face, 0, size, kLayoutDpi, kLayoutDpi) != 0)
    throw std::runtime_error(kCannotDraw);
  const bool kerning = FT_HAS_KERNING(face) && !FT_IS_FIXED_WIDTH(face);
  auto toPixels = [](FT_Pos layout) {
    return static_cast<double>(layout) * kDpi / (kLayoutDpi * 64);
  };
  FT_UInt previous = 0;
  FT_Pos pen = 0, right = 0;
  for (char32_t c : text) {
    lib.FT_Activate_Size(font.LayoutSize);
    const FT_UInt glyph = lib.FT_Get_Char_Index(face, c);
    if (kerning && previous && glyph) {
      FT_Vector delta;
      if (lib.FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &delta) == 0)
        pen += delta.x;
    }
    if (lib.FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) != 0) throw std::runtime_error(kCannotDraw);
    const FT_Pos advance = face->glyph->metrics.horiAdvance;
    right = std::max(right, pen + advance);
    if (picture) {
      lib.FT_Activate_Size(font.RenderSize);
      if (lib.FT_Load_Glyph(face, glyph, FT_LOAD_RENDER) != 0)
        throw std::runtime_error(kCannotDraw);
      const FT_GlyphSlot slot = face->glyph;
      const FT_Bitmap& bitmap = slot->bitmap;
      const int left = static_cast<int>(x + toPixels(pen) + slot->bitmap_left);
      const int top = y - slot->bitmap_top;
      if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY && bitmap.num_grays > 1) {
        for (unsigned row = 0; row < bitmap.rows; ++row) {
          const int py = top + static_cast<int>(row);
          if (py < 0 || py >= kHeight) continue;
          for (unsigned col = 0; col < bitmap.width; ++col) {
            const int px = left + static_cast<int>(col);
            if (px < 0 || px >= kWidth) continue;
            const int grey = bitmap.buffer[row * bitmap.pitch + col];
            const int level = (grey * kTweenLevels + bitmap.num_grays / 2) / (bitmap.num_grays - 1);
            if (level == 0) continue;
            uint8_t& pixel = picture->At(px, py);
            if (level >= kTweenLevels) {
              pixel = 1;
              continue;
            }
            // A tone between the colour already there and white.
            const TRgb under = picture->Colour(pixel);
            auto tween = [level](int from, int to) {
              return static_cast<uint8_t>((level * to + (kTweenLevels - level) * from) /
                                          kTweenLevels);
            };
            pixel = picture->Resolve(
                TRgb{tween(under.r, kWhite.r), tween(under.g, kWhite.g), tween(under.b, kWhite.b)});
          }
        }
      }
    }
    previous = glyph;
    pen += advance;
  }
  // The box is widened by a little over a pixel to allow for rounding.
  return static_cast<int>(x + toPixels(right + kLayoutDpi));
}

}  // namespace

std::string DrawTimerImage(int timeLeftSeconds) {
  TTimerFont& font = TTimerFont::Get();
  std::lock_guard<std::mutex> lock(font.Lock);
  if (!font.RenderSize) throw std::runtime_error(kCannotDraw);

  // Verdana 9 pt (12 px at 96 dpi); the text cell's top left corner at (2, 4),
  // so the base line lies one em below it. The installed stand-in for Verdana
  // can be wider: a time that would run past the right edge is drawn a little
  // smaller instead of being cut off.
  const std::u32string text = ToCodePoints(TimerText(timeLeftSeconds));
  double points = 9;
  for (; points > 6; points -= 0.5)
    if (LayOutText(font, text, points, 2, 16, nullptr) <= kWidth - 1) break;
  TPalettePicture picture;
  LayOutText(font, text, points, 2, 16, &picture);
  return picture.WriteGif();
}

TViewerBridge::TViewerBridge(PackageReader readPackageFile, TimeLeftSource timeLeft)
    : readPackageFile_(std::move(readPackageFile)), timeLeft_(std::move(timeLeft)) {}

std::string TViewerBridge::ImageRequest(std::string_view source) const {
  if (source.starts_with(TestResourcePrefix)) {
    // The member name follows the prefix and the one "/" the transformer added.
    std::string_view rest = source.substr(TestResourcePrefix.size());
    if (!rest.empty()) rest.remove_prefix(1);
    return readPackageFile_ ? readPackageFile_(std::string(rest)) : std::string();
  }
  if (source.starts_with(SystemResourcePrefix)) return DrawTimerImage(timeLeft_ ? timeLeft_() : 0);
  return std::string(resources::Get(source));
}

}  // namespace nimbrel
