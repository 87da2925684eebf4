#pragma once
// The web host: serves the shell's pages to the user's browser from 127.0.0.1,
// on one thread and one event loop, with a 1000 ms clock. A player's main:
//
//   nimbrel::TWebHost host(options);   // binds the port
//   TMainFrm window(host.Window());    // the shell, a THostClient, over the host's THost
//   return host.Run(window);  // prints the URL line, opens the browser, runs until closed
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "app/Host.h"

namespace nimbrel {

namespace web {
class TWebServer;
}

struct TWebHostOptions {
  uint16_t Port = 0;  // 0 takes a free port
  bool NoBrowser = false;
  bool PrintUrl = true;        // the one line "Nimbrel: URL" on standard output
  bool HandleSignals = true;   // SIGINT, SIGTERM and SIGHUP close without asking
  size_t MaxConnections = 64;  // open connections; anonymous, then idle ones give way
  size_t MaxStreams = 8;       // open event streams; the oldest gives way
};

// Opens URL in the user's browser ($BROWSER, else xdg-open); no browser is no error.
void OpenInBrowser(const std::string& url);

class TWebHost {
 public:
  // Binds 127.0.0.1 and makes the token; fails when the port cannot be bound.
  explicit TWebHost(const TWebHostOptions& options = {});
  ~TWebHost();
  TWebHost(const TWebHost&) = delete;
  TWebHost& operator=(const TWebHost&) = delete;

  // What the shell talks to: the server of the pages and dialogs (web::TWebServer).
  THost& Window();

  uint16_t Port() const;
  // http://127.0.0.1:PORT/?token=TOKEN
  std::string Url() const;

  // Prints the URL line, opens the browser, shows and activates the window and
  // runs the loop until the window closes (or Stop). Returns the exit code.
  int Run(THostClient& client);
  // Ends the loop; safe from any thread.
  void Stop();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl_;
};

}  // namespace nimbrel
