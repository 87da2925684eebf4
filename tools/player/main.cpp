// nimbrel: the player. Serves the test its copy carries to the user's browser.
#include <malloc.h>

#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "app/CopyLock.h"
#include "app/PackagePrefetch.h"
#include "app/Player.h"
#include "host/WebHost.h"
#include "tools/Version.h"
#include "tools/player/Options.h"
#include "util/FileTools.h"
#include "util/ScopeGuard.h"
#include "util/XmlMemory.h"

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << "nimbrel " << nimbrel::kVersion << "\n";
    return 0;
  }
  if (argc == 2 && (std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h")) {
    std::cout << nimbrel::kWebHostUsage << "\n"
              << "Serves the test this copy carries on 127.0.0.1 and opens it in the browser.\n"
                 "  --port N      the port to listen on (by default a free one)\n"
                 "  --no-browser  only print the address to open\n"
                 "  --version     print the version\n";
    return 0;
  }
#ifdef M_MXFAST
  // Page trees of thousands of small nodes are freed whole, on a thread of their own; with
  // fast bins glibc sweeps those chunks again at the next large request of the main thread
  // (a sixth of a 10,000-question list page).
  mallopt(M_MXFAST, 0);
#endif
  // Before any thread of the player uses libxml2.
  nimbrel::xml::UseXmlBlockCache();
  try {
    nimbrel::TWebHostOptions options = nimbrel::ParseWebHostOptions(argc, argv);
    // The test document is unpacked while the lock is taken and the web host starts.
    nimbrel::PrefetchOwnPackage();
    // However main ends (a second start, a failure), the unpacking thread ends first: the
    // libraries it uses are torn down at exit.
    nimbrel::TScopeGuard joinPrefetch([] {
      try {
        nimbrel::TakePrefetchedPackage({}, {});
      } catch (const std::exception&) {
      }
    });
    // A copy that runs already is shown again instead of starting a second run.
    std::unique_ptr<nimbrel::TCopyLock> lock = nimbrel::TCopyLock::ForThisCopy();
    if (lock && !lock->Owner()) {
      std::optional<std::string> url = lock->RunningAddress();
      if (!url) throw std::runtime_error("этот тест уже запущен, но его адрес не найден");
      std::cout << "Nimbrel: " << *url << std::endl;
      if (!options.NoBrowser) nimbrel::OpenInBrowser(*url);
      return 0;
    }
    nimbrel::TWebHost host(options);
    if (lock) lock->Publish(host.Url());
    nimbrel::TPlayer player(host.Window());
    int code = host.Run(player.MainFrm());
    return code != 0 ? code : player.MainFrm().ExitCode();
  } catch (const std::bad_alloc&) {
    std::cerr << "nimbrel: " << nimbrel::kOutOfMemory << std::endl;
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "nimbrel: " << e.what() << std::endl;
    return 1;
  }
}
