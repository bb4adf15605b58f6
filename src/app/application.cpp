/*
 * Starts the program in a fixed order: text patterns, the controller dialer, the access token, the
 * loopback listener, the route table and the idle watchdog. It then opens the browser at the
 * address that carries the token, and serves. A failure at any start-up step ends the process
 * through fatal with status 1.
 */
#include "app/application.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "app/api_operations.h"
#include "app/http_server.h"
#include "app/idle_watchdog.h"
#include "app/process_end.h"
#include "app/process_state.h"
#include "app/token.h"
#include "netzwerk/ssh/controller_connection.h"
#include "netzwerk/texts/interfaces_file.h"
#include "platform/platform.h"

extern const std::string_view embeddedPage;

namespace k31::app {

namespace {

void writeStartLine(const std::string& address) {
  std::string line = "K31 Netzwerk-Konfigurator läuft unter " + address + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

}  // namespace

void runApplication() {
  // Lives until the process ends; handlers and the watchdog hold on to it.
  static ProcessState state;
  netzwerk::compileTextPatterns();
  std::shared_ptr<netzwerk::ControllerAccess> access =
      netzwerk::makeControllerAccess(platform::userConfigDir());
  // Each API call dials the host anew with the shared access object; the lambda's copy of the
  // pointer keeps that object alive.
  netzwerk::Dialer dial = [access](std::string_view host) { return netzwerk::dial(host, *access); };
  platform::ignoreBrokenPipe();

  auto token = makeToken();
  if (!token) fatal(token.error().message);
  state.token = *token;

  auto server = LoopbackServer::open();
  if (!server) fatal("Lokaler Server konnte nicht gestartet werden: " + server.error().message);
  // The address carries the token as the "t" parameter, which the page route requires.
  std::string address = "http://127.0.0.1:" + std::to_string(server->port()) + "/?t=" + state.token;

  // Static because connection threads hold a reference to the table, so it must not end with this
  // scope.
  static const RouteTable routes = makeRouteTable(state, embeddedPage, dial, startQuitTimer);
  auto watchdog = startIdleWatchdog(state);
  if (!watchdog) fatal(watchdog.error().message);
  platform::openBrowser(address);
  writeStartLine(address);

  server->serve(routes);
  // Reached once accepting has failed for good; that still ends the process with status 0.
  endProcess(0);
}

}  // namespace k31::app
