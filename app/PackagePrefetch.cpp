/*
 * Runs one background pass over the program's own copy and hands the outcome over once. Start
 * launches the thread, Run fills the members without taking the mutex, and Take joins the thread
 * before it reads them, so the join is what makes them visible. The mutex only orders Start and
 * Take against each other.
 */
#include "app/PackagePrefetch.h"

#include <libxml/parser.h>

#include <exception>
#include <system_error>

#include "crypto/CryptManager.h"
#include "crypto/XmlCrypt.h"
#include "package/ResourceBundle.h"

namespace nimbrel {

TPackagePrefetch::~TPackagePrefetch() {
  if (thread_.joinable()) thread_.join();
}

void TPackagePrefetch::Start(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (started_) return;
  started_ = true;
  // libxml2 sets up its globals on first use, which must not happen on two threads at once.
  xmlInitParser();
  // When no thread can be had, thread_ stays unjoinable and Take returns nothing, so the failure
  // needs no flag.
  try {
    thread_ = std::thread([this, path] { Run(path); });
  } catch (const std::system_error&) {
  }
}

void TPackagePrefetch::Run(const std::string& path) {
  try {
    std::optional<TResourceBundle> bundle = TResourceBundle::ReadFileUnchecked(path);
    const std::string* package = bundle ? bundle->Find(kPackageResource) : nullptr;
    if (!package) return;
    // The archive opens on this member copy, not on the bundle's string: the bundle ends with this
    // function, while the archive is handed out later.
    package_ = *package;
    auto unzip = std::make_unique<TStreamUnZip>();
    unzip->OpenStream(package_);
    unzip->ExtractToStream(kTestDocumentMember, test_.Envelope);
    test_.Archive = std::move(unzip);
    // Set before the key is looked at: without a key, or when decryption throws, the archive and
    // envelope still count.
    ok_ = true;
    const std::string* key = bundle->Find(kKeyResource);
    if (!key) return;
    // A store of its own: the process's containers hold only keys of checked bundles.
    TKeyStore store;
    TCryptManager cipher(store);
    cipher.KeyStoreName = std::string(kKeyStoreName);
    cipher.ImportProtectedKey(*key, std::string(kPassPhrase));
    TXmlCryptManager envelope(cipher);
    envelope.LoadEnvelope(test_.Envelope);
    std::string document;
    envelope.DecryptDocument(document);
    test_.Document = std::move(document);
    // Assigned last, so a non-empty key_ means the document is complete.
    key_ = *key;
  } catch (const std::exception&) {
    // The player opens the package again and reports what is wrong.
  }
}

std::optional<TPrefetchedTest> TPackagePrefetch::Take(const std::string& package,
                                                      const std::string& key) {
  std::lock_guard lock(mutex_);
  if (!thread_.joinable()) return std::nullopt;
  thread_.join();
  const bool same = ok_ && package_ == package;
  ok_ = false;
  TPrefetchedTest test = std::move(test_);
  test_ = {};
  if (!same) return std::nullopt;
  // Another key costs only the document; the archive and envelope depend on the package bytes
  // alone.
  if (!test.Document || key_.empty() || key_ != key) test.Document.reset();
  return test;
}

namespace {

TPackagePrefetch& OwnPrefetch() {
  static TPackagePrefetch prefetch;
  return prefetch;
}

}  // namespace

void PrefetchOwnPackage() {
  OwnPrefetch().Start("/proc/self/exe");
}

std::optional<TPrefetchedTest> TakePrefetchedPackage(const std::string& package,
                                                     const std::string& key) {
  return OwnPrefetch().Take(package, key);
}

}  // namespace nimbrel
