// One end of the local console link in a process of its own, for tests that kill an end outright.
// "console": opens a console end (retrying until a server offers a link), sends the console hello once
// the link is up and keeps the link alive. "server": offers a server end. Events go to standard output,
// one line each; the program runs until it is killed.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "engine/clock.h"
#include "server/console_link/ipc_interface.h"
#include "server/console_link/link_testutil.h"

namespace {

std::mutex print_mutex;

void print(const std::string& line) {
  std::lock_guard<std::mutex> lock(print_mutex);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

class printing_peer : public pls::ipc_control_target, public pls::ipc_client_handler {
 public:
  void post_ipc_packet(const std::string& message) override { print("message " + pls::to_hex(message)); }
  void on_ipc_opened() override { print("opened"); }
  void on_ipc_closed() override { print("closed"); }
  void on_link_message(const std::string& message) override { print("message " + pls::to_hex(message)); }
  void on_link_up() override {
    print("up");
    up = true;
  }
  void on_link_down() override { print("down"); }
  bool up = false;
};

}  // namespace

int main(int argc, char** argv) {
  pls::clock_init();
  bool server = argc > 1 && std::strcmp(argv[1], "server") == 0;
  printing_peer peer;
  pls::ipc_interface link(false);
  if (server) {
    link.attach_control_server(&peer);
    print("init " + std::to_string(link.init()));
    link.start_thread();
    print("ready");
    for (;;) ::pause();
  }
  link.attach_client_handler(&peer);
  link.start_thread();
  while (!link.open_link()) pls::sleep_ms(20);
  print("ready");
  bool hello_sent = false;
  for (;;) {
    if (!hello_sent && link.link_up()) hello_sent = link.send_data(pls::local_console_hello());
    pls::sleep_ms(20);
  }
}
