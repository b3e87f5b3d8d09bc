#include "platform/folders.h"

#include "platform/atomic_file.h"
#include "platform/testutil.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace pls {

namespace {

std::vector<std::string> folder_entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    ::closedir(d);
  }
  return names;
}

TEST(Folders, override_base_gets_product_folder_created) {
  temp_folder tmp;
  scoped_env local("PLS_LOCAL_APPDATA", tmp.path() + "local/deeper");
  scoped_env common("PLS_COMMON_APPDATA", tmp.path() + "common");
  EXPECT_EQ(user_data_folder(), tmp.path() + "local/deeper/Pelorin Server/");
  EXPECT_TRUE(is_folder(tmp.path() + "local/deeper/Pelorin Server"));
  EXPECT_EQ(common_data_folder(), tmp.path() + "common/Pelorin Server/");
  EXPECT_TRUE(is_folder(tmp.path() + "common/Pelorin Server"));
}

TEST(Folders, xdg_data_home_then_home_fallback) {
  temp_folder tmp;
  scoped_env local("PLS_LOCAL_APPDATA", std::nullopt);
  {
    scoped_env xdg("XDG_DATA_HOME", tmp.path() + "xdg");
    EXPECT_EQ(user_data_folder(), tmp.path() + "xdg/Pelorin Server/");
  }
  {
    // A relative XDG_DATA_HOME is ignored by the base-directory rules.
    scoped_env xdg("XDG_DATA_HOME", "relative/dir");
    scoped_env home("HOME", tmp.path() + "home");
    EXPECT_EQ(user_data_folder(), tmp.path() + "home/.local/share/Pelorin Server/");
  }
}

TEST(Folders, file_in_the_way_gives_empty_folder) {
  temp_folder tmp;
  scoped_env local("PLS_LOCAL_APPDATA", tmp.path());
  scoped_env common("PLS_COMMON_APPDATA", tmp.path() + "blocked");
  ASSERT_TRUE(write_text_file(tmp.path() + "Pelorin Server", "not a folder"));
  ASSERT_TRUE(write_text_file(tmp.path() + "blocked", "not a folder either"));
  EXPECT_EQ(user_data_folder(), "");
  EXPECT_EQ(common_data_folder(), "");
}

TEST(Folders, uncreatable_base_gives_empty) {
  if (::geteuid() == 0) GTEST_SKIP() << "root can create anywhere";
  temp_folder tmp;
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0500), 0);
  scoped_env common("PLS_COMMON_APPDATA", tmp.path() + "sub");
  EXPECT_EQ(common_data_folder(), "");
  ::chmod(tmp.path().c_str(), 0700);
}

TEST(Folders, program_path_names_this_test_binary) {
  std::string path = program_path();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  EXPECT_NE(path.find("platform_tests"), std::string::npos);
  std::string folder = program_folder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  EXPECT_EQ(path.rfind(folder, 0), 0u);
  EXPECT_EQ(path.substr(folder.size()), "platform_tests");
}

TEST(AtomicFile, replaces_whole_contents_and_leaves_no_temporary) {
  temp_folder tmp;
  std::string f = tmp.path() + "data.txt";
  ASSERT_TRUE(write_file_atomic(f, "first version, longer than the second\n"));
  ASSERT_TRUE(write_file_atomic(f, "second\n", 0600));
  EXPECT_EQ(read_whole_file(f).value_or("?"), "second\n");
  struct stat st;
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only the target is left in the folder: no temporary file stays behind.
  EXPECT_EQ(folder_entries(tmp.path()), std::vector<std::string>{"data.txt"});
  EXPECT_FALSE(read_whole_file(tmp.path() + "missing").has_value());
}

TEST(AtomicFile, failed_write_keeps_old_contents) {
  temp_folder tmp;
  std::string f = tmp.path() + "x";
  ASSERT_TRUE(write_file_atomic(f, "old"));
  // Target is a folder: rename fails, the old file at a different name is untouched.
  ASSERT_TRUE(make_folders(tmp.path() + "dir/"));
  EXPECT_FALSE(write_file_atomic(tmp.path() + "dir", "new"));
  EXPECT_FALSE(write_file_atomic(tmp.path() + "nofolder/x", "new"));
  EXPECT_EQ(read_whole_file(f).value_or("?"), "old");
}

}  // namespace

}  // namespace pls
