// The web host over a stand-in shell, for the browser tests and the benchmark.
#include <exception>
#include <iostream>

#include "host/WebHost.h"
#include "tests/host/FakePlayer.h"
#include "tools/player/Options.h"

int main(int argc, char** argv) {
  try {
    nimbrel::TWebHost host(nimbrel::ParseWebHostOptions(argc, argv));
    nimbrel::fake::TFakePlayer player(host.Window());
    return host.Run(player);
  } catch (const std::exception& e) {
    std::cerr << e.what() << std::endl;
    return 2;
  }
}
