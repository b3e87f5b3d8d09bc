/*
 * Exercises the folder lookup and the whole-file writes on the real file system, mostly inside a
 * temporary folder made for the case. The lookup is steered through environment variables pointed
 * into that folder, and the results are compared as exact strings, final slash included. Cases
 * about permissions set the umask first, since it could otherwise hide or cause a wrong mode.
 */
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

// Leaves out "." and "..". The names come in the order readdir gives them, which is not sorted, so
// a comparison with more than one name needs a sort first. A folder that cannot be opened gives an
// empty list, just as an empty folder does.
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
  // Neither "local" nor "deeper" exists yet, so the lookup has to make the missing parents too.
  scoped_env local("PLS_LOCAL_APPDATA", tmp.path() + "local/deeper");
  scoped_env common("PLS_COMMON_APPDATA", tmp.path() + "common");
  EXPECT_EQ(user_data_folder(), tmp.path() + "local/deeper/Pelorin Server/");
  EXPECT_TRUE(is_folder(tmp.path() + "local/deeper/Pelorin Server"));
  EXPECT_EQ(common_data_folder(), tmp.path() + "common/Pelorin Server/");
  EXPECT_TRUE(is_folder(tmp.path() + "common/Pelorin Server"));
}

TEST(Folders, xdg_data_home_then_home_fallback) {
  temp_folder tmp;
  // The override is looked at before XDG_DATA_HOME and HOME, so one set in the caller's
  // environment would hide both choices tested here.
  scoped_env local("PLS_LOCAL_APPDATA", std::nullopt);
  {
    scoped_env xdg("XDG_DATA_HOME", tmp.path() + "xdg");
    EXPECT_EQ(user_data_folder(), tmp.path() + "xdg/Pelorin Server/");
  }
  {
    // A relative XDG_DATA_HOME is ignored by the base-directory rules.
    scoped_env xdg("XDG_DATA_HOME", "relative/dir");
    // HOME is set as well because the lookup falls through to it; otherwise the case would create
    // folders in the real home.
    scoped_env home("HOME", tmp.path() + "home");
    EXPECT_EQ(user_data_folder(), tmp.path() + "home/.local/share/Pelorin Server/");
  }
}

TEST(Folders, file_in_the_way_gives_empty_folder) {
  temp_folder tmp;
  scoped_env local("PLS_LOCAL_APPDATA", tmp.path());
  scoped_env common("PLS_COMMON_APPDATA", tmp.path() + "blocked");
  // The two files block different steps: this one has the name of the product folder under a good
  // base, while "blocked" stands where the machine-wide base itself should be.
  ASSERT_TRUE(write_text_file(tmp.path() + "Pelorin Server", "not a folder"));
  ASSERT_TRUE(write_text_file(tmp.path() + "blocked", "not a folder either"));
  EXPECT_EQ(user_data_folder(), "");
  EXPECT_EQ(common_data_folder(), "");
}

TEST(Folders, uncreatable_base_gives_empty) {
  if (::geteuid() == 0) GTEST_SKIP() << "root can create anywhere";
  temp_folder tmp;
  // Mode 0500 lets the owner list and enter the folder but not add entries, so "sub" cannot be
  // made. Root is not held by these bits, hence the skip above.
  ASSERT_EQ(::chmod(tmp.path().c_str(), 0500), 0);
  scoped_env common("PLS_COMMON_APPDATA", tmp.path() + "sub");
  EXPECT_EQ(common_data_folder(), "");
  ::chmod(tmp.path().c_str(), 0700);
}

// The per-user profile is the server's account's alone whatever the umask; the machine-wide folder stays
// readable, as every account's server reads the installation identity there.
TEST(Folders, the_profile_is_made_for_its_account_alone_and_the_machine_wide_folder_readable) {
  // With umask 0 nothing is masked off, so a folder made with too wide a mode shows up as such
  // below.
  scoped_umask open_umask(0);
  temp_folder tmp;
  scoped_env local("PLS_LOCAL_APPDATA", tmp.path() + "local/deeper");
  scoped_env common("PLS_COMMON_APPDATA", tmp.path() + "common");
  ASSERT_FALSE(user_data_folder().empty());
  ASSERT_FALSE(common_data_folder().empty());
  // "local" is only a parent on the way to the base, yet it must be as private as the folders
  // below it.
  EXPECT_EQ(file_mode(tmp.path() + "local"), 0700);
  EXPECT_EQ(file_mode(tmp.path() + "local/deeper/Pelorin Server"), 0700);
  EXPECT_EQ(file_mode(tmp.path() + "common/Pelorin Server"), 0755);
}

TEST(Folders, program_path_names_this_test_binary) {
  std::string path = program_path();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.front(), '/');
  // The expected name is that of the test executable, so renaming the build target means changing
  // this case.
  EXPECT_NE(path.find("platform_tests"), std::string::npos);
  std::string folder = program_folder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), '/');
  // Searching backwards from position 0 can only match at the start, so this checks that the path
  // begins with the folder.
  EXPECT_EQ(path.rfind(folder, 0), 0u);
  EXPECT_EQ(path.substr(folder.size()), "platform_tests");
}

TEST(AtomicFile, replaces_whole_contents_and_leaves_no_temporary) {
  temp_folder tmp;
  std::string f = tmp.path() + "data.txt";
  ASSERT_TRUE(write_file_atomic(f, "first version, longer than the second\n"));
  // The second text is shorter than the first, so leftover bytes would show if the file were
  // overwritten in place without being cut.
  ASSERT_TRUE(write_file_atomic(f, "second\n", 0600));
  EXPECT_EQ(read_whole_file(f).value_or("?"), "second\n");
  struct stat st;
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // Only the target is left in the folder: no temporary file stays behind.
  EXPECT_EQ(folder_entries(tmp.path()), std::vector<std::string>{"data.txt"});
  EXPECT_FALSE(read_whole_file(tmp.path() + "missing").has_value());
}

// Files and folders get exactly the mode asked for: a wide umask adds nothing, a narrow one takes nothing.
TEST(AtomicFile, files_and_folders_get_their_mode_whatever_the_umask) {
  temp_folder tmp;
  // Mask 0277 would turn a requested 0700 into 0500 and 0600 into 0400. An ordinary account could
  // then not make "b" inside "a", so the mode has to be right at each level before the next one is
  // made.
  for (mode_t mask : {mode_t{0}, mode_t{0277}}) {
    SCOPED_TRACE(mask);
    scoped_umask umask(mask);
    // to_string writes the mask in decimal, so the two rounds use "m0/" and "m191/" and never meet
    // each other's files.
    const std::string base = tmp.file("m" + std::to_string(mask) + "/");
    ASSERT_TRUE(make_folders(base + "a/b/"));
    EXPECT_EQ(file_mode(base), 0700);
    EXPECT_EQ(file_mode(base + "a/b"), 0700);
    ASSERT_TRUE(make_folders(base + "shared/", 0755));
    EXPECT_EQ(file_mode(base + "shared"), 0755);
    ASSERT_TRUE(write_file_atomic(base + "file", "text"));
    EXPECT_EQ(file_mode(base + "file"), 0600);
    ASSERT_TRUE(create_private_file(base + "empty"));
    EXPECT_EQ(file_mode(base + "empty"), 0600);
    EXPECT_EQ(file_bytes(base + "empty"), "");
  }
  // A file already there is left as it is.
  ASSERT_TRUE(write_text_file(tmp.file("kept"), "kept"));
  // 0640 differs from the 0600 a new file gets, so a mode changed on an existing file would be
  // noticed.
  ASSERT_EQ(::chmod(tmp.file("kept").c_str(), 0640), 0);
  EXPECT_TRUE(create_private_file(tmp.file("kept")));
  EXPECT_EQ(file_mode(tmp.file("kept")), 0640);
  EXPECT_EQ(file_bytes(tmp.file("kept")), "kept");
  EXPECT_FALSE(create_private_file(tmp.file("no/such/folder")));
}

TEST(AtomicFile, failed_write_keeps_old_contents) {
  temp_folder tmp;
  std::string f = tmp.path() + "x";
  ASSERT_TRUE(write_file_atomic(f, "old"));
  // Target is a folder: rename fails, the old file at a different name is untouched.
  ASSERT_TRUE(make_folders(tmp.path() + "dir/"));
  EXPECT_FALSE(write_file_atomic(tmp.path() + "dir", "new"));
  // Here the temporary file cannot even be created, as its folder is missing; the line before
  // fails later, at the rename.
  EXPECT_FALSE(write_file_atomic(tmp.path() + "nofolder/x", "new"));
  EXPECT_EQ(read_whole_file(f).value_or("?"), "old");
}

}  // namespace

}  // namespace pls
