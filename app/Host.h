#pragma once
// What the shell needs of its host (the window system), and what the host
// delivers to the shell. The web host and the harness host implement THost.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "presentation/Transform.h"

namespace nimbrel {

enum class TMessageIcon { Warning, Question };

struct TWindowPlacement {
  int Left = 0;
  int Top = 0;
  int Width = 761;
  int Height = 545;
  bool Maximized = false;
};

// A submitted form's fields, in form order, each "name=value", UTF-8 encoded.
using TFieldList = std::vector<std::string>;

// Implemented by the shell (the main window); the host calls these from its one thread.
class THostClient {
 public:
  virtual ~THostClient() = default;
  // The window became visible, then active (the first activation runs the start-up).
  virtual void FormShow() = 0;
  virtual void FormActivate() = 0;
  // A link click: the target text as the page wrote it.
  virtual void HotSpotClick(const std::string& target) = 0;
  // A form submission: the action text and the fields.
  virtual void FormSubmit(const std::string& action, const TFieldList& fields) = 0;
  // An image request: the source text as the page wrote it; the answer is the image's bytes.
  virtual std::string ImageRequest(const std::string& source) = 0;
  // The 1000 ms timer.
  virtual void TimerTick() = 0;
  // The user asks to close; true allows it (the host then ends the program).
  virtual bool CloseQuery() = 0;
  // A close that cannot ask (SIGINT, SIGTERM): stop the run, save what must be saved.
  virtual void ForcedClose() = 0;
};

// Implemented by the hosts; the shell calls these.
class THost {
 public:
  virtual ~THost() = default;
  // Loads an HTML document (UTF-8) into the viewer.
  virtual void ShowHtml(const std::string& html) = 0;
  // Loads the page of the transformer's last application: by default its HTML. A host
  // that reads the page may take the result tree instead (TakeResult) and write it itself.
  virtual void ShowPage(TTransformProcessor& transform) { ShowHtml(transform.TakeHtml()); }
  // Does now what showing the transformer's last page takes (its text, its links and fields)
  // while the shell waits for something else, the page shown staying as it is; ShowReadyPage
  // shows it. Any other page shown first drops it. By default nothing is done ahead.
  virtual void ReadyPage(TTransformProcessor& transform) { (void)transform; }
  // Shows the page readied last, or the transformer's last page (ShowPage) when none is.
  virtual void ShowReadyPage(TTransformProcessor& transform) { ShowPage(transform); }
  // Takes a document the shell is done with; a host may free it later, off the way of the
  // next answer (a page document can be the whole test).
  virtual void LetGo(xml::TDocPtr doc) { doc.reset(); }
  // Draws the page document in groups (TTransformProcessor::TransformInGroups), lets it go
  // and shows the page. A host that writes result trees itself may draw it with its writer.
  virtual void ShowInGroups(TTransformProcessor& transform, std::string_view parent,
                            std::string_view part, size_t group) {
    transform.TransformInGroups(parent, part, group);
    LetGo(transform.ReleasePage());
    ShowPage(transform);
  }
  // Replaces the image with this id in the shown page, without reloading the page.
  virtual void ReplaceImage(const std::string& id, const std::string& imageBytes) = 0;
  // A short notice the window shows until the next one replaces it (where the results
  // were saved). Hosts without a place for it ignore it.
  virtual void ShowStatus(const std::string& text) { (void)text; }
  // The time left of the run, in seconds and as the timer picture's text, for a text
  // countdown the page may show beside the picture. Hosts without one ignore it.
  virtual void ShowTimeLeft(int seconds, const std::string& text) {
    (void)seconds;
    (void)text;
  }
  // Modal Yes/No question titled with the window caption; true for Yes. The timer keeps ticking.
  virtual bool AskYesNo(const std::string& text, TMessageIcon icon) = 0;
  // Modal information message with an OK button.
  virtual void Inform(const std::string& text) = 0;
  // The message of a failure that reached the event loop.
  virtual void ShowError(const std::string& text) = 0;
  // Save-file dialog; the chosen path, or nothing when cancelled.
  virtual std::optional<std::string> SaveDialog(const std::string& initialName,
                                                const std::string& defaultExt,
                                                const std::string& filter) = 0;
  virtual TWindowPlacement WindowPlacement() = 0;
  // Hands a target to the desktop shell (only http:, https: and mailto: are opened).
  virtual void OpenTarget(const std::string& target) = 0;
};

}  // namespace nimbrel
