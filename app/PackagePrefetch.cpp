#include "app/PackagePrefetch.h"

#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "package/ResourceBundle.h"

namespace nimbrel {

namespace {

struct TPrefetch {
  std::mutex mutex;
  std::thread thread;
  const std::string* package = nullptr;  // the bundle's, alive as long as the process
  std::unique_ptr<TStreamUnZip> unzip;
  std::string document;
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
  if (p.thread.joinable() || p.package) return;
  try {
    p.package = OwnBundle().Find(kPackageResource);
  } catch (const std::exception&) {
    return;
  }
  if (!p.package) return;
  try {
    p.thread = std::thread([&p] {
      try {
        auto unzip = std::make_unique<TStreamUnZip>();
        unzip->OpenStream(*p.package);
        unzip->ExtractToStream(kTestDocumentMember, p.document);
        p.unzip = std::move(unzip);
        p.ok = true;
      } catch (const std::exception&) {
        // The player unpacks the package again and reports what is wrong.
      }
    });
  } catch (const std::system_error&) {
    p.package = nullptr;
  }
}

std::unique_ptr<TStreamUnZip> TakePrefetchedPackage(const std::string& package,
                                                    std::string& document) {
  TPrefetch& p = Prefetch();
  std::lock_guard lock(p.mutex);
  if (!p.thread.joinable()) return nullptr;
  p.thread.join();
  const bool same = p.ok && *p.package == package;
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
