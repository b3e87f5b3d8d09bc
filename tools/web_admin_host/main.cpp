// web_admin_host PROFILE DOCUMENT_ROOT [PORT]: the administration web server on 127.0.0.1 over the rooms
// of PROFILE (a folder with "pl_server.conf"), with a fresh self-signed certificate in PROFILE. Prints
// "port N" once it listens, then reads commands from standard input until it ends:
//   op NICK ROLE       adds an op list entry the way a console's commit does (ROLE a number 0..4)
//   state ROOM N       sets the room's state (1 offline, 2 connecting, 3 online)
// and answers each with "ok".
#include <openssl/ssl.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

#include "engine/clock.h"
#include "engine/option_number.h"
#include "engine/ssl_setup.h"
#include "tools/web_admin_host/web_admin_host.h"
#include "tools/web_host/web_host.h"

int main(int argc, char** argv) {
  // A word more, or a port that is no port, is refused by name: taken as given it would be dropped or read as 0.
  uint16_t port = 0;  // 0: a free one
  std::string error;
  if (argc < 3 || argc > 4 || (argc == 4 && !pls::read_option_number("PORT", argv[3], 0, 65535, port, error))) {
    if (argc > 4) std::fprintf(stderr, "web_admin_host: \"%s\" is one word too many\n", argv[4]);
    if (!error.empty()) std::fprintf(stderr, "web_admin_host: %s\n", error.c_str());
    std::fprintf(stderr, "usage: web_admin_host PROFILE DOCUMENT_ROOT [PORT]\n");
    return 2;
  }
  pls::clock_init();
  pls::ssl_init();
  std::string profile = argv[1];
  if (profile.back() != '/') profile += "/";
  SSL_CTX* context = pls::create_host_context(profile);
  if (!context) {
    std::fprintf(stderr, "web_admin_host: cannot make a certificate in %s\n", profile.c_str());
    return 1;
  }
  int status = 0;
  {
    pls::web_admin_host host(profile, argv[2], context);
    if (!host.open(port)) {
      std::fprintf(stderr, "web_admin_host: cannot listen on port %u\n", port);
      status = 1;
    } else {
      std::printf("port %u\n", host.port());
      std::fflush(stdout);
      std::string line;
      while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command, first, second;
        words >> command >> first >> second;
        if (command == "op") {
          std::vector<pls::oplist_error> results;
          host.control().add_oplist_entries(host.rooms().room_at(0) ? host.rooms().room_at(0)->name : "",
                                            {{first, std::atoi(second.c_str())}}, results);
        } else if (command == "state") {
          host.control().set_room_state(first, static_cast<uint32_t>(std::atoi(second.c_str())));
        } else {
          // Answered "ok", a mistyped command would leave the page a test looks at as it was.
          std::printf("unknown command \"%s\" (op NICK ROLE, state ROOM N)\n", command.c_str());
          std::fflush(stdout);
          continue;
        }
        std::printf("ok\n");
        std::fflush(stdout);
      }
    }
  }
  SSL_CTX_free(context);
  return status;
}
