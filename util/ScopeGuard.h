#pragma once
// Runs a function when the scope ends, however it ends (a restore that must also happen
// when the code between throws).
#include <utility>

namespace nimbrel {

template <class F>
class TScopeGuard {
 public:
  explicit TScopeGuard(F f) : F_(std::move(f)) {}
  ~TScopeGuard() {
    if (Active_) F_();
  }
  TScopeGuard(const TScopeGuard&) = delete;
  TScopeGuard& operator=(const TScopeGuard&) = delete;
  // The function will not run.
  void Dismiss() { Active_ = false; }

 private:
  F F_;
  bool Active_ = true;
};

}  // namespace nimbrel
