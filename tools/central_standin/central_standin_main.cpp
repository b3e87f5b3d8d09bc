// central_standin: the Central Server stand-in as a command, for scripts/run and trying things by hand.
//   central_standin [--auth-port N] [--bos-port N] [--room NAME] [--password TEXT] [--silent-stage N]
//                   [--close-stage N] [--refuse-reason N] [--session-id N] [--prime HEX] [--any-room]
//                   [--refuse-nick NICK]... [--registration on] [--taken NAME]... [--registration-refusal N]
//                   [--oplist FILE] [--user-limit N]
// --any-room signs on every room whatever its logon password (a demo); every user check passes, as an
// ordinary adult user, except for the nicks named with --refuse-nick. State is kept in memory only.
// --oplist FILE ("ROLE NICK" lines) is the op list the stand-in holds for every room: a room whose op list
// revision differs gets it at each sign-on, in place of its own. Without it the stand-in holds no list
// (revision 0), so a room keeps its own op list and hands it over.
// --user-limit N is the user limit the stand-in gives every room at sign-on (default 500).
// The password may also come from the environment (PLS_STANDIN_PASSWORD) to keep it off the command line.
// Prints the ports, then every line the stand-in logs, until SIGINT or SIGTERM.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/clock.h"
#include "engine/option_names.h"
#include "engine/option_number.h"
#include "platform/atomic_file.h"
#include "tools/central_standin/central_standin.h"
#include "tools/central_standin/standin_oplist.h"

using namespace pls;

namespace {

// The last of the stages a connection goes through (0 the accept, up to 6 the session host's traffic).
constexpr int64_t last_stage = 6;

volatile std::sig_atomic_t stop_requested = 0;
void on_signal(int) { stop_requested = 1; }

// The options in the order of the usage; --any-room and --help take no value.
const std::vector<std::string> value_options = {"--auth-port",
                                                "--bos-port",
                                                "--room",
                                                "--password",
                                                "--silent-stage",
                                                "--close-stage",
                                                "--refuse-reason",
                                                "--session-id",
                                                "--prime",
                                                "--refuse-nick",
                                                "--registration",
                                                "--taken",
                                                "--registration-refusal",
                                                "--oplist",
                                                "--user-limit"};

const std::vector<std::string>& known_options() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all = value_options;
    all.insert(all.end(), {"--any-room", "--help"});
    return all;
  }();
  return names;
}

int usage(FILE* to = stderr) {
  std::fprintf(to,
               "usage: central_standin [--auth-port N] [--bos-port N] [--room NAME] [--password TEXT]\n"
               "                       [--silent-stage N] [--close-stage N] [--refuse-reason N]\n"
               "                       [--session-id N] [--prime HEX] [--any-room] [--refuse-nick NICK]...\n"
               "                       [--registration on] [--taken NAME]... [--registration-refusal N]\n"
               "                       [--oplist FILE] [--user-limit N]\n");
  return to == stderr ? 2 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  central_standin_script script;
  script.plain_user_answers = true;
  if (const char* pw = std::getenv("PLS_STANDIN_PASSWORD")) script.password = pw;
  script.oplist.clear();
  script.oplist_revision = 0;
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "--any-room") {
      script.any_room = true;
      continue;
    }
    if (flag == "--help") return usage(stdout);
    // An option the stand-in does not take is named before it listens; a mistyped --any-room is no option
    // that takes the next word as its value.
    if (std::find(value_options.begin(), value_options.end(), flag) == value_options.end()) {
      std::fprintf(stderr, "central_standin: %s\n", unknown_option_text(flag, known_options()).c_str());
      return usage();
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "central_standin: %s needs a value\n", flag.c_str());
      return usage();
    }
    const char* value = argv[++i];
    // Every number is taken whole or refused with the usage: a port cut to 16 bits would listen elsewhere.
    std::string error;
    auto number = [&](int64_t low, int64_t high, auto& out, bool hex = false) {
      return read_option_number(flag, value, low, high, out, error, hex);
    };
    bool read = true;
    if (flag == "--auth-port")
      read = number(1, 65535, script.auth_port);
    else if (flag == "--bos-port")
      read = number(1, 65535, script.bos_port);
    else if (flag == "--room")
      script.room_name = value;
    else if (flag == "--password")
      script.password = value;
    else if (flag == "--silent-stage")
      read = number(0, last_stage, script.silent_stage);
    else if (flag == "--close-stage")
      read = number(0, last_stage, script.close_stage);
    else if (flag == "--refuse-reason")
      read = number(0, 65535, script.refuse_reason);
    else if (flag == "--session-id")
      read = number(0, UINT32_MAX, script.session_id, true);
    else if (flag == "--prime")
      script.offer_prime_hex = value;
    else if (flag == "--refuse-nick")
      script.refused_nicks.insert(value);
    else if (flag == "--registration") {
      // Any other word would leave registration off without a word.
      if (std::string(value) != "on" && std::string(value) != "off") {
        std::fprintf(stderr, "central_standin: --registration takes on or off, not \"%s\"\n", value);
        return usage();
      }
      script.registration = std::string(value) == "on";
    } else if (flag == "--taken")
      script.taken_names.insert(value);
    else if (flag == "--user-limit")
      read = number(0, UINT32_MAX, script.user_limit);
    else if (flag == "--registration-refusal")
      read = number(0, UINT32_MAX, script.registration_refusal);
    else if (flag == "--oplist") {
      std::optional<std::string> text = read_whole_file(value);
      std::string problem;
      if (!text || !parse_standin_oplist(*text, script.oplist, problem)) {
        std::fprintf(stderr, "central_standin: %s: %s\n", value, text ? problem.c_str() : "cannot read the file");
        return 2;
      }
      // A revision of its own, so every room that has not met this list takes it.
      script.oplist_revision = 7;
    }
    if (!read) {
      std::fprintf(stderr, "central_standin: %s\n", error.c_str());
      return usage();
    }
  }
  clock_init();
  central_standin standin(script);
  if (!standin.start()) {
    std::fprintf(stderr, "central_standin: cannot listen on 127.0.0.1 (ports %u, %u)\n", script.auth_port,
                 script.bos_port);
    return 1;
  }
  std::signal(SIGINT, on_signal);
  std::signal(SIGTERM, on_signal);
  std::printf("authorizer 127.0.0.1:%u\nsession host 127.0.0.1:%u\n", standin.auth_port(), standin.bos_port());
  std::fflush(stdout);
  size_t shown = 0;
  while (!stop_requested) {
    standin.wait_for_log("\x01never\x01", 200);
    auto lines = standin.log();
    for (; shown < lines.size(); ++shown) std::printf("%s\n", lines[shown].c_str());
    std::fflush(stdout);
  }
  standin.stop();
  return 0;
}
