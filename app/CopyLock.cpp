#include "app/CopyLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "app/RunJournal.h"
#include "app/Settings.h"
#include "crypto/CryptManager.h"
#include "package/ResourceBundle.h"

namespace nimbrel {

TCopyLock::TCopyLock(const std::string& localDir, const std::string& testId, TRecordSeal seal)
    : path_(localDir + "run-" + testId + ".lock"), testId_(testId), seal_(std::move(seal)) {
  fd_ = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ < 0) throw std::runtime_error("Cannot open \"" + path_ + "\". " + std::strerror(errno));
  owner_ = flock(fd_, LOCK_EX | LOCK_NB) == 0;
  // An old address left behind is harmless: a second start reads one only while a player
  // holds the lock, and that player's Publish replaced it.
}

TCopyLock::~TCopyLock() {
  if (fd_ >= 0) close(fd_);
}

std::unique_ptr<TCopyLock> TCopyLock::ForThisCopy() {
  try {
    const TResourceBundle& bundle = OwnBundle();
    const std::string* package = bundle.Find(kPackageResource);
    const std::string* key = bundle.Find(kKeyResource);
    if (!package || !key) return nullptr;
    TCryptManager crypt;
    crypt.KeyStoreName = std::string(kKeyStoreName);
    crypt.ImportProtectedKey(*key, std::string(kPassPhrase));
    // Only the folder: a whole settings object would read the personal data as well.
    std::string localDir = TSettingsObj::LocalFolder();
    return std::make_unique<TCopyLock>(
        localDir, PackageIdentity(*package),
        TRecordSeal::ForContainer(crypt.KeyStoreName, kAddressPurpose));
  } catch (const std::exception&) {
    // The player itself reports what is wrong with the copy.
    return nullptr;
  }
}

std::string TCopyLock::Associated() const {
  return "nimbrel-address\n" + testId_;
}

void TCopyLock::Publish(const std::string& url) {
  if (!owner_) return;
  std::string sealed = seal_.Seal(url, Associated());
  if (ftruncate(fd_, 0) != 0 || pwrite(fd_, sealed.data(), sealed.size(), 0) < 0)
    throw std::runtime_error("Cannot write \"" + path_ + "\". " + std::strerror(errno));
}

std::optional<std::string> TCopyLock::RunningAddress() const {
  for (int attempt = 0; attempt < 50; ++attempt) {
    struct stat st;
    if (fstat(fd_, &st) == 0 && st.st_size > 0 && st.st_size < 4096) {
      std::string bytes(static_cast<size_t>(st.st_size), '\0');
      ssize_t n = pread(fd_, bytes.data(), bytes.size(), 0);
      if (n == st.st_size)
        if (std::optional<std::string> url = seal_.Open(bytes, Associated())) return url;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

}  // namespace nimbrel
