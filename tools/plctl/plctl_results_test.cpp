#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "console/client/pls_control_client.h"
#include "server/control_protocol/control_protocol.h"
#include "server/rooms/ban_list.h"
#include "server/rooms/config_params.h"
#include "server/rooms/roles_manager.h"
#include "tools/plctl/plctl.h"

namespace pls {
namespace {

// The line plctl gives for a code it has no words for.
std::string unknown_code_step() { return result_next_step(0xFFFFFFF0u, ""); }
bool named(uint32_t code) { return result_text(code) != std::to_string(code) + " unknown"; }

// Every code the server can answer gets its name and, for a refusal, its own line of what to do: a code
// added to the protocol's list and left out of plctl's table, or one put on the wrong code, fails here.
TEST(plctl_results, every_result_code_has_its_name_and_a_next_step) {
  std::set<std::string> steps;
  size_t refusals = 0;
  for (uint32_t code : control_result::all) {
    SCOPED_TRACE(code);
    EXPECT_TRUE(named(code));
    if (code == control_result::ok) continue;
    ++refusals;
    const std::string step = result_next_step(code, "");
    EXPECT_FALSE(step.empty());
    EXPECT_NE(step, unknown_code_step());
    EXPECT_EQ(step.find('\n'), std::string::npos) << "one line";
    steps.insert(step);
  }
  EXPECT_EQ(steps.size(), refusals) << "each code says its own thing";
  EXPECT_EQ(result_text(control_result::ok), "0 ok");
  EXPECT_EQ(result_next_step(control_result::ok, ""), "");
  // Any code the table names has a line; a code it does not name says so and where to look.
  for (uint32_t code = 1; code < 1000; ++code) {
    EXPECT_EQ(result_next_step(code, "") != unknown_code_step(), named(code)) << code;
  }
  EXPECT_NE(unknown_code_step().find("the server's log"), std::string::npos) << unknown_code_step();
}

TEST(plctl_results, a_refused_name_gets_the_rule_and_a_failed_write_the_folder_when_known) {
  EXPECT_EQ(result_next_step(control_result::bad_room_name, ""), "the name is refused: " + room_name_rule());
  const std::string folder = ::testing::TempDir() + "plctl_results_room/";
  std::filesystem::create_directories(folder);
  const std::string known = result_next_step(control_result::disk_failed, folder);
  EXPECT_NE(known.find("may write the folder " + folder + " (its disk has "), std::string::npos) << known;
  // A folder deleted under the running server is named as gone: rights would not help.
  std::filesystem::remove_all(folder);
  const std::string gone = result_next_step(control_result::disk_failed, folder);
  EXPECT_NE(gone.find("its folder " + folder + " is gone"), std::string::npos) << gone;
  EXPECT_NE(gone.find("stop the server and start it again"), std::string::npos) << gone;
  const std::string unknown = result_next_step(control_result::disk_failed, "");
  EXPECT_NE(unknown.find("plctl link on the server's machine names the profile"), std::string::npos) << unknown;
}

// A failed write in a folder a local session can look at names the likeliest cause: a full disk first (also
// where the folder is missing, as a room whose add was undone has none), then a folder that is gone, else the
// account's rights, with what the disk has free.
TEST(plctl_results, a_failed_write_names_a_full_disk_first_then_a_folder_gone_then_the_rights) {
  const std::string folder = "/srv/profile/Lobby/";
  const std::string failed = "the server could not write its files, and nothing changed: ";
  struct row {
    const char* name;
    bool there;
    std::optional<disk_space> space;
    std::string step;
  };
  const row rows[] = {
      {"full disk", true, disk_space{12 * 1024, 100},
       failed + "the disk of " + folder + " is full (12 KiB free): free some space there, then try again"},
      {"full disk, the folder of an undone add missing", false, disk_space{0, 100},
       failed + "the disk of " + folder + " is full (0 KiB free): free some space there, then try again"},
      {"no inodes left", true, disk_space{50ull << 20, 0},
       failed + "the disk of " + folder + " is full (51200 KiB free, and no free inodes): free some space there, " +
           "then try again"},
      {"folder gone", false, disk_space{50ull << 20, 100},
       failed + "its folder " + folder + " is gone (deleted or moved while the server runs); stop the server and " +
           "start it again"},
      {"room to spare", true, disk_space{50ull << 20, 100},
       failed + "check that the server's account may write the folder " + folder +
           " (its disk has 50 MiB free); the server's log names the error"},
      {"disk unknown", true, std::nullopt,
       failed + "check that the server's account may write the folder " + folder + "; the server's log names the " +
           "error"},
  };
  for (const row& r : rows) EXPECT_EQ(disk_failed_step(folder, r.there, r.space), r.step) << r.name;
  // A folder that is not there is measured at the nearest one above it.
  EXPECT_TRUE(free_space_of("/nowhere/at/all/"));
}

// The items a commit refuses one by one (a key's value, an op list nick or role, a ban) each say what to fix.
TEST(plctl_results, every_refused_item_code_has_a_next_step) {
  const uint32_t items[] = {control_refusal::unknown_key,
                            control_refusal::read_only,
                            control_refusal::breaks_rule,
                            control_result::disk_failed,
                            roles_manager::oplist_bad_nick,
                            roles_manager::oplist_bad_role,
                            BAN_BAD_NICK,
                            BAN_BAD_ADDRESS,
                            BAN_BAD_MASK,
                            BAN_BAD_PERIOD};
  const std::string unknown = failure_next_step(0xFFFFFFF0u);
  std::set<std::string> steps;
  for (uint32_t code : items) {
    const std::string step = failure_next_step(code);
    EXPECT_NE(step, unknown) << code;
    EXPECT_EQ(step.find('\n'), std::string::npos) << code;
    steps.insert(step);
  }
  EXPECT_EQ(steps.size(), std::size(items));
  EXPECT_NE(failure_next_step(roles_manager::oplist_bad_nick).find(nickname_rule()), std::string::npos);
}

// The ends of a session plctl meets say what to do; the room sessions' reasons are the console's alone.
TEST(plctl_results, the_ends_of_a_session_plctl_meets_say_what_to_do) {
  const char* const reasons[] = {control_reason::not_supported_version,
                                 control_reason::remote_control_disabled,
                                 control_reason::ssl_not_initialized,
                                 control_reason::login_or_password_not_set,
                                 control_reason::wrong_logon,
                                 control_reason::connection_timeout,
                                 control_reason::connection_closed,
                                 control_reason::server_busy,
                                 client::reason_no_answer,
                                 client::reason_tls_closed,
                                 client::reason_tls_required,
                                 client::reason_certificate_changed};
  std::set<std::string> steps;
  for (const char* reason : reasons) {
    const std::string step = finish_next_step(reason);
    EXPECT_FALSE(step.empty()) << reason;
    EXPECT_EQ(step.find('\n'), std::string::npos) << reason;
    steps.insert(step);
  }
  EXPECT_EQ(steps.size(), std::size(reasons));
  EXPECT_EQ(finish_next_step("no_such_reason"), "");
}

}  // namespace
}  // namespace pls
