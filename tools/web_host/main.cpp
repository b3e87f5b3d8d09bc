// web_host [port] [folder]: runs the test web host with TLS and Basic authentication (user "u",
// password "p") on 127.0.0.1 until stdin ends; prints the port. The certificate goes into `folder`.
#include <openssl/ssl.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "engine/clock.h"
#include "engine/ssl_setup.h"
#include "tools/web_host/web_host.h"

int main(int argc, char** argv) {
  pls::clock_init();
  pls::ssl_init();
  uint16_t port = argc > 1 ? static_cast<uint16_t>(std::atoi(argv[1])) : 0;
  std::string folder = argc > 2 ? argv[2] : ".";
  if (folder.back() != '/') folder += "/";
  SSL_CTX* context = pls::create_host_context(folder);
  if (!context) {
    std::fprintf(stderr, "web_host: cannot make a certificate in %s\n", folder.c_str());
    return 1;
  }
  int status = 0;
  {
    pls::web_host_options options;
    options.ssl_context = context;
    options.user = "u";
    options.password = "p";
    options.port = port;
    pls::web_host host(options);
    if (!host.open()) {
      std::fprintf(stderr, "web_host: cannot listen on port %u\n", port);
      status = 1;
    } else {
      std::printf("https://127.0.0.1:%u/ (user u, password p); end with Ctrl-D\n", host.port());
      std::fflush(stdout);
      std::string line;
      while (std::getline(std::cin, line)) {
      }
    }
  }
  SSL_CTX_free(context);
  return status;
}
