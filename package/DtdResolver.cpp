/*
 * Gives the parser a built-in DTD as a temporary file. The constructor hooks Resolve into the
 * parser, each call replaces the file of the call before, and the destructor unhooks and deletes.
 * The parser keeps a pointer to this object and is touched by the destructor, so it must outlive
 * the resolver.
 */
#include "package/DtdResolver.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "package/TestParser.h"
#include "resources/BuiltinResources.h"
#include "util/Tools.h"

namespace nimbrel {

TDtdResolver::TDtdResolver(TTestParserObj& parser) : parser_(&parser) {
  parser.OnResolveDtd = [this](const std::string& name) { return Resolve(name); };
}

TDtdResolver::~TDtdResolver() {
  if (parser_) parser_->OnResolveDtd = nullptr;
  Remove();
}

void TDtdResolver::Remove() {
  if (path_.empty()) return;
  ::unlink(path_.c_str());
  path_.clear();
}

std::string TDtdResolver::Resolve(const std::string& dtdName) {
  Remove();
  // "test.dtd" becomes "test"; a name shorter than four characters is used whole.
  std::string name = dtdName.size() >= 4 ? dtdName.substr(0, dtdName.size() - 4) : dtdName;
  std::string_view data = resources::Get(name);
  for (int attempt = 0;; ++attempt) {
    std::string path = TempFileName();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      // Another process took the name between the check and the creation.
      if (errno == EEXIST && attempt < 100) continue;
      throw std::runtime_error("Cannot create temporary file " + path + ": " +
                               std::strerror(errno));
    }
    // Recorded before writing, so that Remove can delete a half-written file.
    path_ = path;
    size_t done = 0;
    while (done < data.size()) {
      ssize_t n = ::write(fd, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        int err = errno;
        ::close(fd);
        Remove();
        throw std::runtime_error("Cannot write temporary file " + path + ": " + std::strerror(err));
      }
      done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) {
      // Saved first, because the unlink in Remove may change errno.
      int err = errno;
      Remove();
      throw std::runtime_error("Cannot write temporary file " + path + ": " + std::strerror(err));
    }
    return path_;
  }
}

}  // namespace nimbrel
