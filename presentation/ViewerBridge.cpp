#include "presentation/ViewerBridge.h"

#include <fontconfig/fontconfig.h>
#include <gd.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "engine/LocaleInfo.h"
#include "presentation/Prefixes.h"
#include "resources/BuiltinResources.h"

namespace nimbrel {

std::string TimerText(int seconds) {
  if (seconds < 0) seconds = 0;
  // Shown as a time of day: whole days drop out.
  int hour = seconds / 3600 % 24, minute = seconds / 60 % 60, second = seconds % 60;
  return FormatLongTime(hour, minute, second);
}

namespace {

struct ImageDeleter {
  void operator()(gdImagePtr im) const { gdImageDestroy(im); }
};

}  // namespace

std::string DrawTimerImage(int timeLeftSeconds) {
  static std::once_flag fontconfig;
  std::call_once(fontconfig, [] {
    gdFTUseFontConfig(1);
    // Fonts and fontconfig's configuration are released at exit, so leak checkers
    // see nothing left behind.
    std::atexit([] {
      gdFontCacheShutdown();
      FcFini();
    });
  });

  // A palette picture: the background takes index 0 and stays exactly #3E669C,
  // so it can be the transparent colour; the smoothed text edges get their own
  // entries.
  std::unique_ptr<gdImage, ImageDeleter> im(gdImageCreate(54, 20));
  if (!im) throw std::runtime_error("Cannot draw the timer picture");
  int background = gdImageColorAllocate(im.get(), 0x3E, 0x66, 0x9C);
  int white = gdImageColorAllocate(im.get(), 0xFF, 0xFF, 0xFF);
  gdImageFilledRectangle(im.get(), 0, 0, 53, 19, background);

  // Verdana 9 pt (12 px at 96 dpi); the text cell's top left corner at (2, 4),
  // so the base line lies one em below it. The installed stand-in for Verdana
  // can be wider: a time that would run past the right edge is drawn a little
  // smaller instead of being cut off.
  std::string text = TimerText(timeLeftSeconds);
  char font[] = "Verdana";
  int brect[8];
  double points = 9;
  for (; points > 6; points -= 0.5) {
    if (gdImageStringFT(nullptr, brect, white, font, points, 0, 2, 16, text.data())) break;
    if (brect[2] <= 53) break;
  }
  gdImageStringFT(im.get(), brect, white, font, points, 0, 2, 16, text.data());
  gdImageColorTransparent(im.get(), background);

  int size = 0;
  void* data = gdImageGifPtr(im.get(), &size);
  if (!data) throw std::runtime_error("Cannot draw the timer picture");
  std::string gif(static_cast<const char*>(data), size);
  gdFree(data);
  return gif;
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
