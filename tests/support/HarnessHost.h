#pragma once
// A host for the shell's integration tests: records every call the shell makes,
// answers the modal questions from a script, and delivers ticks, clicks,
// submissions and close requests to the shell at once, without an event loop.
#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/Host.h"

namespace nimbrel {

// A modal question or dialog that the script did not answer. The harness also
// reports it through OnScriptFailure, since the shell may catch exceptions itself.
class THarnessScriptError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class THarnessHost : public THost {
 public:
  struct TQuestion {
    std::string Text;
    TMessageIcon Icon;
    bool Answer;
  };
  struct TSaveRequest {
    std::string InitialName, DefaultExt, Filter;
    std::optional<std::string> Answer;
  };
  struct TImage {
    std::string Id, Bytes;
  };
  // Runs inside a modal call before it returns, as the nested event loop would.
  using TDuring = std::function<void(THarnessHost&)>;

  THarnessHost() = default;
  explicit THarnessHost(THostClient& client) : Client_(&client) {}

  void Attach(THostClient& client) { Client_ = &client; }

  // --- the script ---
  void QueueYesNo(bool answer, TDuring during = {});
  void QueueSave(std::optional<std::string> path, TDuring during = {});
  // Runs inside every Inform before it returns.
  TDuring DuringInform;
  // Runs before each tick is delivered (tests move their clock on by a second there).
  std::function<void()> BeforeTick;
  // Called with a clear message when a modal call finds no scripted answer
  // (tests set it to ADD_FAILURE); the call then throws THarnessScriptError.
  std::function<void(const std::string&)> OnScriptFailure;
  size_t PendingAnswers() const { return YesNo_.size() + Saves_.size(); }

  // --- delivering events to the shell; failures that escape the shell are
  // shown with ShowError, as the event loop does ---
  void Start();  // FormShow, then FormActivate
  void Activate();
  void Tick(int count = 1);
  void Click(const std::string& target);
  void Submit(const std::string& action, const TFieldList& fields);
  std::string Image(const std::string& source);
  // The user's close request; true when the shell allowed it (Closed is then set).
  bool RequestClose();
  void ForceClose();

  // --- what the shell did ---
  std::vector<std::string> Pages;   // every ShowHtml, in order
  const std::string& Html() const;  // the page shown now ("" before the first)
  std::vector<TImage> ReplacedImages;
  std::vector<std::string> Statuses;                   // every ShowStatus
  std::vector<std::pair<int, std::string>> TimesLeft;  // every ShowTimeLeft: seconds, text
  std::vector<TQuestion> Questions;
  std::vector<std::string> Messages;  // Inform
  std::vector<std::string> Errors;    // ShowError
  std::vector<TSaveRequest> SaveDialogs;
  std::vector<std::string> OpenedTargets;
  std::vector<std::string> Calls;  // every host call, in order: "ShowHtml", "AskYesNo: text", ...
  bool Closed = false;
  // Takes every page the shell shows through ShowPage, instead of its HTML (which it
  // then hands to ShowHtml itself).
  std::function<void(TTransformProcessor&)> OnPage;
  // Takes every page the shell shows through ShowInGroups, instead of drawing it as any host
  // does by default.
  std::function<void(TTransformProcessor&, std::string_view, std::string_view, size_t)> OnGroups;
  // What WindowPlacement returns.
  TWindowPlacement Placement;

  // THost
  void ShowHtml(const std::string& html) override;
  void ShowPage(TTransformProcessor& transform) override;
  void ShowInGroups(TTransformProcessor& transform, std::string_view parent, std::string_view part,
                    size_t group) override;
  void ReplaceImage(const std::string& id, const std::string& imageBytes) override;
  void ShowTimeLeft(int seconds, const std::string& text) override;
  void ShowStatus(const std::string& text) override;
  bool AskYesNo(const std::string& text, TMessageIcon icon) override;
  void Inform(const std::string& text) override;
  void ShowError(const std::string& text) override;
  std::optional<std::string> SaveDialog(const std::string& initialName,
                                        const std::string& defaultExt,
                                        const std::string& filter) override;
  TWindowPlacement WindowPlacement() override;
  void OpenTarget(const std::string& target) override;

 private:
  template <class F>
  void Deliver(F&& f);
  THostClient& Client();
  [[noreturn]] void ScriptFailure(const std::string& message);

  THostClient* Client_ = nullptr;
  struct TYesNo {
    bool Answer;
    TDuring During;
  };
  struct TSave {
    std::optional<std::string> Path;
    TDuring During;
  };
  std::deque<TYesNo> YesNo_;
  std::deque<TSave> Saves_;
};

}  // namespace nimbrel
