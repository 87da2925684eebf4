// nimbrel: the player. Serves the test its copy carries to the user's browser.
#include <exception>
#include <iostream>
#include <string_view>

#include "app/FileTools.h"
#include "app/Player.h"
#include "host/WebHost.h"
#include "tools/Version.h"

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
  try {
    nimbrel::TWebHost host(nimbrel::ParseWebHostOptions(argc, argv));
    nimbrel::TPlayer player(host);
    return host.Run(player.MainFrm());
  } catch (const std::bad_alloc&) {
    std::cerr << "nimbrel: " << nimbrel::kOutOfMemory << std::endl;
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "nimbrel: " << e.what() << std::endl;
    return 1;
  }
}
