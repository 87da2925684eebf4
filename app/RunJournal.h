#pragma once
// The journal of one run: every accepted step is appended as a sealed record and made
// durable before the next page is served, so a run can be rebuilt after any crash.
//
// File: "NMBRJRN1", then records, each a 4-byte little-endian length and a sealed
// record (crypto/RecordSeal.h) whose associated data are the test's identity and the
// record's number. A record cut short by a crash, or damaged, ends the journal there.
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "crypto/RecordSeal.h"

namespace nimbrel {

struct TRecordJob;

// The key purposes of the journal and of the running player's address (crypto/RecordSeal.h).
inline constexpr const char* kJournalPurpose = "nimbrel run journal 1";
inline constexpr const char* kAddressPurpose = "nimbrel player address 1";

// A test's identity: the first 16 bytes of the SHA-256 of its package, hexadecimal.
std::string PackageIdentity(const std::string& package);
// The whole SHA-256 of DATA, hexadecimal.
std::string Sha256Hex(const std::string& data);

struct TJournalRecord {
  std::string Kind;
  int32_t Elapsed = 0;  // the run's time used when the step was taken, seconds
  int64_t Wall = 0;     // the moment, seconds since 1970 (UTC)
  std::vector<std::string> Fields;

  // Kind, elapsed, wall and the fields, tab-separated; "\", tab and line feed escaped.
  std::string Encode() const;
  // Nothing for a text Encode did not make.
  static std::optional<TJournalRecord> Decode(const std::string& text);
};

class TRunJournal {
 public:
  // The journal at PATH for the test whose identity is TESTID.
  TRunJournal(std::string path, std::string testId, TRecordSeal seal);
  ~TRunJournal();
  TRunJournal(const TRunJournal&) = delete;
  TRunJournal& operator=(const TRunJournal&) = delete;

  const std::string& Path() const { return path_; }

  // A fresh journal (mode 0600) in place of any earlier one; its folder is synced.
  void Create();
  // The records of an existing journal, opened for appending after the last good one (a torn
  // tail is cut off). Nothing when there is no journal, it does not begin as one, or not
  // one of its records opens (it is then left alone).
  std::optional<std::vector<TJournalRecord>> Load();
  // Writes the record and syncs the file (fdatasync); fails with the system's message.
  void Append(const TJournalRecord& record);
  // Append in two halves, so that the wait for the disk overlaps other work: BeginAppend
  // seals the record and hands its write and sync to the journal's own thread, EndAppend
  // waits for them. The record is durable only once EndAppend returns; the journal takes
  // nothing else in between. Either fails with the system's message, the journal then ending
  // where it ended before the record.
  void BeginAppend(const TJournalRecord& record);
  void EndAppend();
  // Deletes the journal and syncs its folder.
  void Remove();
  size_t Count() const { return count_; }
  // The durable records: those loaded and those appended since.
  std::vector<TJournalRecord> Records() const;

 private:
  class TSyncer;
  std::string AssociatedData(uint64_t index) const;
  // What to write for RECORD, pending from now on at the end (pendingAt_).
  TRecordJob Plan(const TJournalRecord& record);
  // Seals and writes the pending JOB; a failed write is cut off again and fails.
  void Write(const TRecordJob& job);
  // The record written last is durable when ERR is 0; otherwise it is cut off again.
  void Settle(int err);
  // Waits for an append begun and not ended, keeping its outcome without failing.
  void Quiesce();

  std::string path_;
  std::string testId_;
  TRecordSeal seal_;
  int fd_ = -1;
  size_t count_ = 0;
  // The durable records' texts (Encode), each followed by a line feed, which Encode escapes.
  std::string texts_;
  bool pending_ = false;   // a record written and not settled yet
  off_t pendingAt_ = -1;   // where it begins
  size_t pendingLen_ = 0;  // its length
  off_t end_ = 0;          // where the durable records end
  std::string pendingText_;
  bool syncing_ = false;  // its sync runs on syncer_
  std::unique_ptr<TSyncer> syncer_;
};

}  // namespace nimbrel
