// nimbrel: the player. Serves the test its copy carries to the user's browser.
#include <exception>
#include <iostream>

#include "app/Player.h"
#include "host/WebHost.h"

int main(int argc, char** argv) {
  try {
    nimbrel::TWebHost host(nimbrel::ParseWebHostOptions(argc, argv));
    nimbrel::TPlayer player(host);
    return host.Run(player.MainFrm());
  } catch (const std::exception& e) {
    std::cerr << "nimbrel: " << e.what() << std::endl;
    return 1;
  }
}
