/*
 * Passes document trees through a locked queue to one worker thread, started by the first tree,
 * which destroys them with the lock released, so that adding a tree need not wait for another's
 * destruction.
 */
#include "host/DeferredFree.h"

#include <system_error>
#include <utility>

namespace nimbrel::web {

TDeferredFree::~TDeferredFree() {
  {
    std::lock_guard<std::mutex> hold(Lock_);
    // Set under the lock, or the worker could miss it between testing its condition and going to
    // sleep.
    Stop_ = true;
  }
  Wake_.notify_one();
  if (Thread_.joinable()) Thread_.join();
  Waiting_.clear();
}

void TDeferredFree::Free(xml::TDocPtr doc) {
  if (!doc) return;
  {
    std::lock_guard<std::mutex> hold(Lock_);
    if (!Thread_.joinable()) {
      try {
        Thread_ = std::thread([this] { Run(); });
      } catch (const std::system_error&) {
        return;  // no thread to be had: the tree is freed here, as it goes out of scope
      }
    }
    Waiting_.push_back(std::move(doc));
  }
  Wake_.notify_one();
}

void TDeferredFree::Wait() {
  std::unique_lock<std::mutex> hold(Lock_);
  Done_.wait(hold, [this] { return Waiting_.empty() && !Freeing_; });
}

void TDeferredFree::Run() {
  std::unique_lock<std::mutex> hold(Lock_);
  for (;;) {
    Wake_.wait(hold, [this] { return Stop_ || !Waiting_.empty(); });
    while (!Waiting_.empty()) {
      xml::TDocPtr doc = std::move(Waiting_.front());
      Waiting_.pop_front();
      // Marks the tree that has left the queue but still exists; without it Wait would return too
      // early.
      Freeing_ = true;
      hold.unlock();
      doc.reset();
      hold.lock();
      Freeing_ = false;
    }
    Done_.notify_all();
    if (Stop_) return;
  }
}

}  // namespace nimbrel::web
