#include "migrate/root_config.h"

#include <gtest/gtest.h>

#include "engine/config_file.h"
#include "engine/utils.h"
#include "platform/testutil.h"

namespace pls {

namespace {

std::string read_all(const std::string& path) {
  std::string text;
  read_file(path, text, "rb");
  return text;
}

TEST(root_config, folder_normalisation) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {{"", ""},
               {"/opt/pls", "/opt/pls/"},
               {"/opt/pls/", "/opt/pls/"},
               {"/opt/pls\r\n", "/opt/pls/"},
               {"\n/opt/pls", "/opt/pls/"},
               {"C:\\old\\dir\\", "C:/old/dir/"},
               {"\r\n", ""}};
  for (const auto& c : cases) EXPECT_EQ(c.out, normalize_folder(c.in)) << c.in;
}

TEST(root_config, sample_is_copied_and_three_keys_set) {
  temp_folder install, data;
  write_text_file(install.path() + "pl_server.conf.sample",
                  "# comment kept\nlog_level=3\nserver_port=6005   # port\nrotate_logs=off\n");
  ASSERT_TRUE(create_root_config_in(install.path(), data.path()));
  std::string text = read_all(data.path() + "pl_server.conf");
  EXPECT_EQ(0u, text.find("# comment kept\nlog_level=0\nserver_port=6005   # port\nrotate_logs=on\nconsole_log_level=0"))
      << text;
}

TEST(root_config, existing_configuration_is_never_replaced) {
  temp_folder install, data;
  write_text_file(install.path() + "pl_server.conf.sample", "server_port=1\n");
  write_text_file(data.path() + "pl_server.conf", "# mine\nlog_level=3\nserver_port=7000\nrooms_available=A B\n");
  ASSERT_TRUE(create_root_config_in(install.path() + "\r\n", data.path()));
  config_file2 store;
  ASSERT_TRUE(store.open(data.path() + "pl_server.conf", false));
  EXPECT_EQ("7000", store.get_value("server_port"));
  EXPECT_EQ("0", store.get_value("log_level"));
  EXPECT_EQ("A B", store.get_value("rooms_available"));
  EXPECT_EQ("# mine\n", read_all(data.path() + "pl_server.conf").substr(0, 7));
}

TEST(root_config, missing_sample_gives_the_three_keys_only_and_no_folder_does_nothing) {
  temp_folder install, data;
  ASSERT_TRUE(create_root_config_in(install.path(), data.path()));
  config_values values;
  config_parse_text(read_all(data.path() + "pl_server.conf"), values);
  EXPECT_EQ(3u, values.size());
  EXPECT_EQ("on", values["rotate_logs"]);
  EXPECT_FALSE(create_root_config_in(install.path(), ""));
}

}  // namespace

}  // namespace pls
