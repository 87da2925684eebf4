#pragma once
// The viewer bridge: answers the page's image requests from the test package,
// the live timer picture or the built-in pictures, and draws the timer picture.
#include <functional>
#include <string>
#include <string_view>

namespace nimbrel {

// The timer picture: a 54 x 20 GIF filled with #3E669C, which is also its
// transparent colour, showing the time left in the user's long time format.
std::string DrawTimerImage(int timeLeftSeconds);
// The text the timer picture shows (the long time format of the time left).
std::string TimerText(int timeLeftSeconds);

class TViewerBridge {
 public:
  // Reads a member of the test package anew for every request; an empty result
  // for a missing member.
  using PackageReader = std::function<std::string(const std::string& member)>;
  // The time left of the run, in seconds.
  using TimeLeftSource = std::function<int()>;

  TViewerBridge(PackageReader readPackageFile, TimeLeftSource timeLeft);

  // The image bytes for SOURCE: TestResourcePrefix + "/" + member gives the
  // package member; SystemResourcePrefix + anything the timer picture; any other
  // text names a built-in resource without regard to case (failing when none).
  std::string ImageRequest(std::string_view source) const;

 private:
  PackageReader readPackageFile_;
  TimeLeftSource timeLeft_;
};

}  // namespace nimbrel
