#pragma once
// One player per copy: the running player holds a lock in the local folder for its whole
// life (flock, which the system lets go of when the process ends, however it ends, so a
// crash never leaves it stale) and keeps its address beside it, sealed with the copy's key
// as the journal is (the address carries the session's token).
#include <memory>
#include <optional>
#include <string>

#include "crypto/RecordSeal.h"

namespace nimbrel {

class TCopyLock {
 public:
  // The lock "run-TESTID.lock" in LOCALDIR (which ends in "/"); fails with the system's
  // message when the file cannot be opened.
  TCopyLock(const std::string& localDir, const std::string& testId, TRecordSeal seal);
  ~TCopyLock();
  TCopyLock(const TCopyLock&) = delete;
  TCopyLock& operator=(const TCopyLock&) = delete;

  // For the program that runs now: its own bundle's package and key, the local folder of
  // the environment. Nothing when the program carries no test (the player then says so).
  static std::unique_ptr<TCopyLock> ForThisCopy();

  // True when this process holds the lock: no other player of the copy runs.
  bool Owner() const { return owner_; }
  // Records the address of this player (the owner only).
  void Publish(const std::string& url);
  // The address the running player recorded; waits up to a few seconds for one that is
  // still starting. Nothing when none can be read.
  std::optional<std::string> RunningAddress() const;

 private:
  std::string Associated() const;

  std::string path_;
  std::string testId_;
  TRecordSeal seal_;
  int fd_ = -1;
  bool owner_ = false;
};

}  // namespace nimbrel
