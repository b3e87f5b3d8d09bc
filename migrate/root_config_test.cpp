#include "migrate/root_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/config_file.h"
#include "engine/utils.h"
#include "platform/atomic_file.h"
#include "platform/testutil.h"
#include "server/main/server_main.h"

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

TEST(root_config, wrong_install_folder_writes_nothing_and_a_later_right_one_copies_the_sample) {
  temp_folder install, wrong, data;
  write_text_file(install.path() + "pl_server.conf.sample", "# sample\nserver_port=6005\n");
  EXPECT_FALSE(create_root_config_in(wrong.path(), data.path()));
  EXPECT_FALSE(path_exists(data.path() + "pl_server.conf"));
  std::string log = read_all(data.path() + "migrate_pl50.log");
  EXPECT_NE(std::string::npos, log.find("pl_server.conf not created: no sample " + wrong.path() +
                                        "pl_server.conf.sample\n"))
      << log;

  ASSERT_TRUE(create_root_config_in(install.path(), data.path()));
  config_values values;
  config_parse_text(read_all(data.path() + "pl_server.conf"), values);
  EXPECT_EQ("6005", values["server_port"]);
  EXPECT_EQ("0", values["log_level"]);
  EXPECT_FALSE(create_root_config_in(install.path(), ""));
}

TEST(root_config, configuration_is_created_private_whatever_the_sample_and_umask) {
  temp_folder install, data;
  write_text_file(install.path() + "pl_server.conf.sample", "server_port=6005\n");
  ASSERT_EQ(0, ::chmod((install.path() + "pl_server.conf.sample").c_str(), 0644));
  for (mode_t mask : {mode_t(022), mode_t(077), mode_t(0)}) {
    ::unlink((data.path() + "pl_server.conf").c_str());
    mode_t old = ::umask(mask);
    bool made = create_root_config_in(install.path(), data.path());
    ::umask(old);
    ASSERT_TRUE(made);
    struct stat st {};
    ASSERT_EQ(0, ::stat((data.path() + "pl_server.conf").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777) << std::oct << mask;
  }
}

TEST(root_config, identity_text_form) {
  identity_guid g;
  g.data1 = 0x0123abcd;
  g.data2 = 0x4567;
  g.data3 = 0x89ef;
  g.data4 = {0xde, 0xad, 0xbe, 0xef, 0x00, 0x11, 0x22, 0x33};
  EXPECT_EQ("0123abcd456789efdeadbeef00112233", identity_text(g));
  for (int i = 0; i < 20; ++i) {
    identity_guid r;
    ASSERT_TRUE(make_identity_guid(r));
    std::string text = identity_text(r);
    ASSERT_EQ(32u, text.size());
    EXPECT_EQ(std::string::npos, text.find_first_not_of("0123456789abcdef")) << text;
    std::string b64 = base64_encode(text);
    EXPECT_EQ(44u, b64.size());
    EXPECT_EQ('=', b64.back());
    EXPECT_NE('=', b64[42]);
  }
}

TEST(root_config, identity_file_is_written_once_and_the_server_reads_the_guid) {
  temp_folder common;
  ASSERT_EQ(identity_result::written, update_root_config_in(common.path(), identity_private_key_der()));
  std::string first = read_all(common.path() + "pl_server.dat");
  ASSERT_EQ(68u, first.size());
  EXPECT_EQ(std::string("\x2c\0\0\0", 4), first.substr(0, 4));
  EXPECT_EQ(identity_result::exists, update_root_config_in(common.path(), identity_private_key_der()));
  EXPECT_EQ(first, read_all(common.path() + "pl_server.dat"));

  std::string text, error;
  ASSERT_TRUE(read_installation_identity(common.path(), text, error)) << error;
  EXPECT_EQ(32u, text.size());
  EXPECT_EQ(std::string::npos, text.find_first_not_of("0123456789abcdef"));
}

TEST(root_config, server_id_equals_the_guid_words) {
  temp_folder common;
  identity_guid guid;
  ASSERT_TRUE(make_identity_guid(guid));
  std::string bytes = identity_file_bytes(identity_text(guid), identity_private_key_der());
  ASSERT_EQ(68u, bytes.size());
  write_text_file(common.path() + "pl_server.dat", bytes);
  std::string text, error;
  ASSERT_TRUE(read_installation_identity(common.path(), text, error)) << error;
  uint32_t id[4];
  parse_server_id(text, id);
  std::array<uint32_t, 4> expected = identity_words(guid);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(expected[i], id[i]) << i;
}

TEST(root_config, unusable_key_or_folder_writes_nothing) {
  temp_folder common;
  EXPECT_EQ(identity_result::failed, update_root_config_in(common.path(), "not a key"));
  EXPECT_FALSE(file_exists(common.path() + "pl_server.dat"));
  EXPECT_EQ(identity_result::no_folder, update_root_config_in("", identity_private_key_der()));
}

}  // namespace

}  // namespace pls
