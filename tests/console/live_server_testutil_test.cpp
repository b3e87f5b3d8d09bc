// The harness's reads of the profile's settings files. The server writes these files while a test
// polls them, so a read must leave the file exactly as it is: a reader that wrote back what it read
// would put an older copy over a save the server made meanwhile.
#include "tests/console/live_server_testutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace pls::testing {
namespace {

std::string bytes_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const std::string& path, const std::string& text) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

ino_t inode_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// As a person or another system may have left it: CR LF line ends, comments, a quoted value, keys in
// another letter case. A store that rewrote it would change its bytes (LF only) and its inode.
constexpr const char* settings_text =
    "# remote control\r\n"
    "Remote_Control_Enabled=on\r\n"
    "remote_control_login = chief   # who may log in\r\n"
    "welcome=\"  hi  \"\r\n"
    "empty=\r\n";

TEST(live_server_files, reading_keys_leaves_the_servers_files_untouched) {
  live_server world;
  const std::string server_file = world.data_folder() + "pl_server.conf";
  const std::string room_file = world.data_folder() + "Lobby/pl_room.conf";
  write_bytes(server_file, settings_text);
  write_bytes(room_file, settings_text);
  const ino_t server_inode = inode_of(server_file);
  const ino_t room_inode = inode_of(room_file);
  ASSERT_NE(server_inode, 0u);
  ASSERT_NE(room_inode, 0u);

  const struct {
    const char* key;
    std::optional<std::string> value;
  } cases[] = {
      {"remote_control_enabled", "on"}, {"REMOTE_CONTROL_LOGIN", "chief"}, {"welcome", "  hi  "}, {"empty", ""},
      {"absent", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(world.server_key(c.key), c.value) << c.key;
    EXPECT_EQ(world.room_key("Lobby", c.key), c.value) << c.key;
  }

  EXPECT_EQ(bytes_of(server_file), settings_text);
  EXPECT_EQ(bytes_of(room_file), settings_text);
  EXPECT_EQ(inode_of(server_file), server_inode) << "the server's file was replaced by a read";
  EXPECT_EQ(inode_of(room_file), room_inode) << "the room's file was replaced by a read";
}

TEST(live_server_files, a_missing_file_has_no_keys_and_is_not_created) {
  live_server world;
  const std::string server_file = world.data_folder() + "pl_server.conf";
  EXPECT_EQ(world.server_key("rooms_available"), std::nullopt);
  EXPECT_EQ(world.room_key("Lobby", "logon_name"), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(server_file));
  EXPECT_FALSE(std::filesystem::exists(world.data_folder() + "Lobby"));
}

}  // namespace
}  // namespace pls::testing
