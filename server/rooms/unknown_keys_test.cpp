#include "server/rooms/unknown_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "engine/config_file.h"
#include "engine/log_line_cap.h"
#include "engine/logger.h"
#include "engine/logger_testutil.h"
#include "engine/option_names.h"
#include "platform/testutil.h"

namespace pls {

namespace {

// What log_unknown_keys writes for the global settings file at `path`.
std::string logged_for(const std::string& path) {
  temp_folder logs;
  log_to_folder(logs.path(), LOG_ERRORS);
  {
    config_file2 store;
    store.open(path, true);
    log_unknown_keys(store, known_global_keys());
  }
  stop_logging_to_files();
  return logged_text(logs.path());
}

TEST(unknown_keys, a_key_one_or_two_edits_from_a_known_one_is_named_and_a_farther_one_is_not) {
  const std::vector<std::string>& known = known_global_keys();
  const struct {
    const char* key;
    const char* nearest;
  } rows[] = {
      {"sever_port", "server_port"},                  // a letter left out
      {"server_portt", "server_port"},                // one put in
      {"servre_port", "server_port"},                 // two neighbours swapped
      {"SERVER_PORT_PROBIN", "server_port_probing"},  // letter case aside
      {"web_srver_prot", "web_server_port"},          // two edits
      {"sevr_prot", ""},                              // three
      {"my_global", ""},
      {"", ""},
  };
  for (const auto& r : rows) EXPECT_EQ(nearest_known_name(r.key, known), r.nearest) << r.key;
}

// The sample the installer copies, with the keys the installer, scripts/run and plserver -g add, draws no
// line; a misspelt key draws one naming the file and the key meant, and stays in the file as written.
TEST(unknown_keys, the_sample_and_what_the_scripts_add_draw_no_line_and_a_misspelt_key_draws_one) {
  temp_folder dir;
  const std::string path = dir.file("pl_server.conf");
  const std::string added = "rooms_active=Lobby\nauth_server=127.0.0.1\nauth_port=40000\nSSL_certificate_param=0A1B\n";
  const std::string text =
      file_bytes(source_root() + "/migrate/samples/pl_server.conf.sample") + added + "sever_port=58001\nmy_own=1\n";
  write_text_file(path, text);
  const std::string log = logged_for(path);
  const std::string quoted = "\"" + path + "\"";
  EXPECT_NE(log.find("Settings: \"sever_port\" in " + quoted +
                     " is no key of this file (did you mean \"server_port\"?); its line is kept as it is and has no "
                     "effect"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Settings: \"my_own\" in " + quoted +
                     " is no key of this file; its line is kept as it is and has no effect"),
            std::string::npos)
      << log;
  // Those two lines and no other.
  size_t lines = 0;
  for (size_t at = log.find("Settings: "); at != std::string::npos; at = log.find("Settings: ", at + 1)) ++lines;
  EXPECT_EQ(lines, 2u) << log;
  EXPECT_EQ(file_bytes(path), text);
}

// A room's file: the sample each new room starts from, with the keys the server writes there itself (its
// Central Server logon and what that server said of the room), draws no line; a misspelt key draws one.
TEST(unknown_keys, the_room_sample_and_the_servers_own_room_keys_draw_no_line) {
  temp_folder dir;
  const std::string path = dir.file("pl_room.conf");
  const std::string added =
      "logon_name=Lobby\nlogon_password=0A1B\naudio_room_cache=on\nadult_room_cache=off\ndeaf_room_cache=off\n"
      "room_type_cache=1\noplist_require_cache=off\n";
  write_text_file(path,
                  file_bytes(source_root() + "/migrate/samples/pl_room.conf.sample") + added + "talk_time_limt=40\n");
  temp_folder logs;
  log_to_folder(logs.path(), LOG_ERRORS);
  {
    config_file2 store;
    store.open(path, true);
    log_unknown_keys(store, known_room_keys());
  }
  stop_logging_to_files();
  const std::string log = logged_text(logs.path());
  size_t lines = 0;
  for (size_t at = log.find("Settings: "); at != std::string::npos; at = log.find("Settings: ", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << log;
  EXPECT_NE(
      log.find("\"talk_time_limt\" in \"" + path + "\" is no key of this file (did you mean \"talk_time_limit\"?)"),
      std::string::npos)
      << log;
}

// A file of thousands of keys nobody reads would write a line each at every start: the first ones are
// named, one more line counts the rest.
TEST(unknown_keys, past_the_first_lines_one_line_counts_the_other_unknown_keys) {
  constexpr size_t cap = log_line_cap::default_lines;
  const struct {
    size_t keys;
    size_t named;
    const char* closing;  // empty: no closing line
  } rows[] = {
      {100000, cap, "and 99980 more unknown keys in "},
      {cap + 1, cap, "and 1 more unknown key in "},
      {cap, cap, ""},
      {3, 3, ""},
  };
  static_assert(cap == 20, "the rows' counts");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.keys);
    temp_folder dir;
    const std::string path = dir.file("pl_server.conf");
    std::string text = "server_port=6005\n";
    for (size_t i = 0; i < r.keys; ++i) text += "my_key_" + std::to_string(i) + "=1\n";
    write_text_file(path, text);
    const std::string log = logged_for(path);
    EXPECT_EQ(occurrences(log, " is no key of this file"), r.named);
    EXPECT_EQ(occurrences(log, "Settings: ... and "), *r.closing ? 1u : 0u);
    if (*r.closing) {
      EXPECT_NE(log.find(std::string(r.closing) + "\"" + path + "\"; their lines are kept as they are"),
                std::string::npos)
          << log.substr(log.size() - std::min<size_t>(log.size(), 400));
    }
  }
}

}  // namespace

}  // namespace pls
