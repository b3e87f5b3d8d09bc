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
#include "engine/ssl_setup.h"
#include "tools/web_admin_host/web_admin_host.h"
#include "tools/web_host/web_host.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: web_admin_host PROFILE DOCUMENT_ROOT [PORT]\n");
    return 2;
  }
  pls::clock_init();
  pls::ssl_init();
  std::string profile = argv[1];
  if (profile.back() != '/') profile += "/";
  uint16_t port = argc > 3 ? static_cast<uint16_t>(std::atoi(argv[3])) : 0;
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
        }
        std::printf("ok\n");
        std::fflush(stdout);
      }
    }
  }
  SSL_CTX_free(context);
  return status;
}
