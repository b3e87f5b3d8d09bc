/*
 * Checks folder normalisation and the creation of the root configuration on temporary folders. The
 * cases follow the possible states of the target: absent with a sample, already present, and
 * absent without a sample. File content is compared as text where the layout matters and through
 * the parser where only values do.
 */
#include "migrate/root_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/config_file.h"
#include "engine/utils.h"
#include "platform/atomic_file.h"
#include "platform/testutil.h"

namespace pls {

namespace {

std::string read_all(const std::string& path) {
  std::string text;
  read_file(path, text, "rb");
  return text;
}

// Covers a missing and a present final separator, line ends on either side, backslashes, and the
// two inputs that must stay or become empty.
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
  // log_level and rotate_logs are changed where they stand, while console_log_level, which the
  // sample lacks, is added after the last line.
  EXPECT_EQ(0u,
            text.find("# comment kept\nlog_level=0\nserver_port=6005   # port\nrotate_logs=on\nconsole_log_level=0"))
      << text;
}

TEST(root_config, existing_configuration_is_never_replaced) {
  temp_folder install, data;
  write_text_file(install.path() + "pl_server.conf.sample", "server_port=1\n");
  write_text_file(data.path() + "pl_server.conf", "# mine\nlog_level=3\nserver_port=7000\nrooms_available=A B\n");
  // The line end after the folder must not spoil the path of the sample.
  ASSERT_TRUE(create_root_config_in(install.path() + "\r\n", data.path()));
  config_file2 store;
  ASSERT_TRUE(store.open(data.path() + "pl_server.conf", false));
  EXPECT_EQ("7000", store.get_value("server_port"));
  // Existing files are not replaced but still get the three keys: 3 becomes 0 here, while the port
  // and the rooms stay.
  EXPECT_EQ("0", store.get_value("log_level"));
  EXPECT_EQ("A B", store.get_value("rooms_available"));
  // "# mine" and its line feed are 7 characters.
  EXPECT_EQ("# mine\n", read_all(data.path() + "pl_server.conf").substr(0, 7));
}

TEST(root_config, wrong_install_folder_writes_nothing_and_a_later_right_one_copies_the_sample) {
  temp_folder install, wrong, data;
  write_text_file(install.path() + "pl_server.conf.sample", "# sample\nserver_port=6005\n");
  EXPECT_FALSE(create_root_config_in(wrong.path(), data.path()));
  // A file holding just the three keys would count as existing in the next call and keep the
  // sample from being copied.
  EXPECT_FALSE(path_exists(data.path() + "pl_server.conf"));
  std::string log = read_all(data.path() + "migrate_pl50.log");
  EXPECT_NE(std::string::npos,
            log.find("pl_server.conf not created: no sample " + wrong.path() + "pl_server.conf.sample\n"))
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
  // A usual mask, a strict one and none: the mode must be 0600 under each.
  for (mode_t mask : {mode_t(022), mode_t(077), mode_t(0)}) {
    ::unlink((data.path() + "pl_server.conf").c_str());
    // The mask belongs to the whole process, so it is put back before the first assertion can
    // leave the test.
    mode_t old = ::umask(mask);
    bool made = create_root_config_in(install.path(), data.path());
    ::umask(old);
    ASSERT_TRUE(made);
    struct stat st {};
    ASSERT_EQ(0, ::stat((data.path() + "pl_server.conf").c_str(), &st));
    EXPECT_EQ(0600u, st.st_mode & 07777) << std::oct << mask;
  }
}

}  // namespace

}  // namespace pls
