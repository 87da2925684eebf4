#pragma once
// Page trees freed on a thread of their own: freeing the tree of a big page (the list or
// the report of thousands of questions) costs a good part of making it, and nothing waits
// for it.
#include <libxml/tree.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "util/XmlPtr.h"

namespace nimbrel::web {

class TDeferredFree {
 public:
  TDeferredFree() = default;
  // Frees whatever is still waiting before it returns.
  ~TDeferredFree();
  TDeferredFree(const TDeferredFree&) = delete;
  TDeferredFree& operator=(const TDeferredFree&) = delete;

  // Takes DOC, which nothing else may reach any more, and frees it soon.
  void Free(xml::TDocPtr doc);
  // Returns once every tree taken so far is freed.
  void Wait();

 private:
  void Run();

  std::mutex Lock_;
  std::condition_variable Wake_, Done_;
  std::deque<xml::TDocPtr> Waiting_;
  bool Freeing_ = false;
  bool Stop_ = false;
  std::thread Thread_;
};

}  // namespace nimbrel::web
