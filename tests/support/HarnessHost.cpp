/*
 * Drives an attached client by calling its event methods directly, and records what the client
 * asks of its host. Events go in through Deliver, and the client's requests come back through the
 * overrides, which append to the public lists. Yes/no questions and save dialogs take their
 * answers from the front of two queues, so a test attaches a client and queues answers before the
 * event that needs them.
 */
#include "support/HarnessHost.h"

#include <exception>

namespace nimbrel {

void THarnessHost::QueueYesNo(bool answer, TDuring during) {
  YesNo_.push_back({answer, std::move(during)});
}

void THarnessHost::QueueSave(std::optional<std::string> path, TDuring during) {
  Saves_.push_back({std::move(path), std::move(during)});
}

THostClient& THarnessHost::Client() {
  if (!Client_) throw THarnessScriptError("THarnessHost: no client attached");
  return *Client_;
}

template <class F>
void THarnessHost::Deliver(F&& f) {
  try {
    f(Client());
  } catch (const THarnessScriptError&) {
    // This handler has to come first: THarnessScriptError is a std::exception too, so the next one
    // would record a gap in the script as an ordinary error of the client, and the test would run
    // on.
    throw;
  } catch (const std::exception& e) {
    ShowError(e.what());
  }
}

void THarnessHost::ScriptFailure(const std::string& message) {
  if (OnScriptFailure) OnScriptFailure(message);
  throw THarnessScriptError(message);
}

void THarnessHost::Start() {
  // An ordinary exception from FormShow ends in ShowError inside Deliver, so Activate still runs
  // after it.
  Deliver([](THostClient& c) { c.FormShow(); });
  Activate();
}

void THarnessHost::Activate() {
  Deliver([](THostClient& c) { c.FormActivate(); });
}

void THarnessHost::Tick(int count) {
  for (int i = 0; i < count; ++i) {
    // Called outside Deliver, so an exception thrown here reaches the test and is not put into
    // Errors.
    if (BeforeTick) BeforeTick();
    Deliver([](THostClient& c) { c.TimerTick(); });
  }
}

void THarnessHost::Click(const std::string& target) {
  Deliver([&](THostClient& c) { c.HotSpotClick(target); });
}

void THarnessHost::Submit(const std::string& action, const TFieldList& fields) {
  Deliver([&](THostClient& c) { c.FormSubmit(action, fields); });
}

std::string THarnessHost::Image(const std::string& source) {
  std::string bytes;
  Deliver([&](THostClient& c) { bytes = c.ImageRequest(source); });
  return bytes;
}

bool THarnessHost::RequestClose() {
  // Stays false when CloseQuery throws, so a failed query counts as a refusal.
  bool allowed = false;
  Deliver([&](THostClient& c) { allowed = c.CloseQuery(); });
  if (allowed) Closed = true;
  return allowed;
}

void THarnessHost::ForceClose() {
  Deliver([](THostClient& c) { c.ForcedClose(); });
  Closed = true;
}

const std::string& THarnessHost::Html() const {
  // Static because the method returns a reference, which has to outlive the call.
  static const std::string none;
  return Pages.empty() ? none : Pages.back();
}

void THarnessHost::ShowHtml(const std::string& html) {
  Calls.push_back("ShowHtml");
  Pages.push_back(html);
}

void THarnessHost::ShowPage(TTransformProcessor& transform) {
  if (OnPage) return OnPage(transform);
  ShowHtml(transform.TakeHtml());
}

void THarnessHost::ShowInGroups(TTransformProcessor& transform, std::string_view parent,
                                std::string_view part, size_t group) {
  if (OnGroups) return OnGroups(transform, parent, part, group);
  // The qualified name runs the base class's version; an unqualified call would come back here
  // without end.
  THost::ShowInGroups(transform, parent, part, group);
}

void THarnessHost::ReplaceImage(const std::string& id, const std::string& imageBytes) {
  Calls.push_back("ReplaceImage: " + id);
  ReplacedImages.push_back({id, imageBytes});
}

void THarnessHost::ShowStatus(const std::string& text) {
  Statuses.push_back(text);
}

void THarnessHost::ShowTimeLeft(int seconds, const std::string& text) {
  TimesLeft.push_back({seconds, text});
}

bool THarnessHost::AskYesNo(const std::string& text, TMessageIcon icon) {
  Calls.push_back("AskYesNo: " + text);
  if (YesNo_.empty()) ScriptFailure("AskYesNo without a scripted answer: " + text);
  // Taken off the queue before During runs, since During may deliver events that ask again. With
  // yes and then no queued, a question asked inside the first one's During gets no, and the first
  // still returns yes.
  TYesNo next = std::move(YesNo_.front());
  YesNo_.pop_front();
  Questions.push_back({text, icon, next.Answer});
  if (next.During) next.During(*this);
  return next.Answer;
}

void THarnessHost::Inform(const std::string& text) {
  Calls.push_back("Inform: " + text);
  Messages.push_back(text);
  if (DuringInform) DuringInform(*this);
}

void THarnessHost::ShowError(const std::string& text) {
  Calls.push_back("ShowError: " + text);
  Errors.push_back(text);
}

std::optional<std::string> THarnessHost::SaveDialog(const std::string& initialName,
                                                    const std::string& defaultExt,
                                                    const std::string& filter) {
  Calls.push_back("SaveDialog: " + initialName);
  if (Saves_.empty()) ScriptFailure("SaveDialog without a scripted answer: " + initialName);
  TSave next = std::move(Saves_.front());
  Saves_.pop_front();
  SaveDialogs.push_back({initialName, defaultExt, filter, next.Path});
  if (next.During) next.During(*this);
  return next.Path;
}

TWindowPlacement THarnessHost::WindowPlacement() {
  Calls.push_back("WindowPlacement");
  return Placement;
}

void THarnessHost::OpenTarget(const std::string& target) {
  Calls.push_back("OpenTarget: " + target);
  OpenedTargets.push_back(target);
}

}  // namespace nimbrel
