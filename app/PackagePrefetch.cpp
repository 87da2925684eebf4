#include "app/PackagePrefetch.h"

#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "package/ResourceBundle.h"

namespace nimbrel {

namespace {

struct TPrefetch {
  std::mutex mutex;
  std::thread thread;
  std::string package;  // as read, unchecked: used only when equal to the checked one
  std::unique_ptr<TStreamUnZip> unzip;
  std::string document;
  bool started = false;  // once a process: a handed-out archive reads `package`
  bool ok = false;
  ~TPrefetch() {
    if (thread.joinable()) thread.join();
  }
};

TPrefetch& Prefetch() {
  static TPrefetch prefetch;
  return prefetch;
}

}  // namespace

void PrefetchOwnPackage() {
  TPrefetch& p = Prefetch();
  std::lock_guard lock(p.mutex);
  if (p.started) return;
  p.started = true;
  try {
    // Read on the thread as well, while the main thread checks the bundle's digest.
    p.thread = std::thread([&p] {
      try {
        std::optional<std::string> package =
            TResourceBundle::ReadEntryUnchecked("/proc/self/exe", kPackageResource);
        if (!package) return;
        p.package = std::move(*package);
        auto unzip = std::make_unique<TStreamUnZip>();
        unzip->OpenStream(p.package);
        unzip->ExtractToStream(kTestDocumentMember, p.document);
        p.unzip = std::move(unzip);
        p.ok = true;
      } catch (const std::exception&) {
        // The player unpacks the package again and reports what is wrong.
      }
    });
  } catch (const std::system_error&) {
  }
}

std::unique_ptr<TStreamUnZip> TakePrefetchedPackage(const std::string& package,
                                                    std::string& document) {
  TPrefetch& p = Prefetch();
  std::lock_guard lock(p.mutex);
  if (!p.thread.joinable()) return nullptr;
  p.thread.join();
  const bool same = p.ok && p.package == package;
  p.ok = false;
  if (!same) {
    p.unzip.reset();
    p.document.clear();
    return nullptr;
  }
  document = std::move(p.document);
  p.document.clear();
  return std::move(p.unzip);
}

}  // namespace nimbrel
