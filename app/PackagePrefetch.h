#pragma once
// The test document of the program's own copy, unpacked and decrypted on a thread of its
// own while the player starts: inflating the ZIP member and opening its envelope take
// milliseconds that the web host's start would otherwise only wait for.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "package/StreamZip.h"

namespace nimbrel {

// The package member that holds the test document's envelope.
inline constexpr const char* kTestDocumentMember = "scontent.xml";

// What was made ahead of the package: the archive opened on its bytes, the test document's
// envelope as unpacked and, when the copy's key opened it, the document itself.
struct TPrefetchedTest {
  std::unique_ptr<TStreamUnZip> Archive;
  std::string Envelope;
  std::optional<std::string> Document;
};

// Reads a player copy's bundle without its digest, unpacks the test document and decrypts
// it with the bundle's key, on a thread of its own. Its bytes are used only when equal to
// the package and key the player has checked; nothing comes of a bundle that cannot be read
// or opened: the player reports that when it opens the package itself.
class TPackagePrefetch {
 public:
  TPackagePrefetch() = default;
  ~TPackagePrefetch();
  TPackagePrefetch(const TPackagePrefetch&) = delete;
  TPackagePrefetch& operator=(const TPackagePrefetch&) = delete;

  // Starts the work on the copy at `path`, once: a second call does nothing.
  void Start(const std::string& path);
  // Waits for the work and hands it over when it was done on exactly these package bytes;
  // the document only when `key` is the key it was decrypted with as well. Nothing
  // otherwise (and after the first call), and the caller unpacks the package itself.
  std::optional<TPrefetchedTest> Take(const std::string& package, const std::string& key);

 private:
  void Run(const std::string& path);

  std::mutex mutex_;
  std::thread thread_;
  bool started_ = false;  // once: a handed-out archive reads `package_`
  bool ok_ = false;
  std::string package_;  // as read, unchecked
  std::string key_;      // as read, unchecked; empty unless it decrypted `document_`
  TPrefetchedTest test_;
};

// The prefetch of the running program's own copy (/proc/self/exe).
void PrefetchOwnPackage();
std::optional<TPrefetchedTest> TakePrefetchedPackage(const std::string& package,
                                                     const std::string& key);

}  // namespace nimbrel
