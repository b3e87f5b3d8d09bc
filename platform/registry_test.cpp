/*
 * Exercises the registry stores through their public calls, the file-backed one in temporary
 * folders and the in-memory one where no file is needed. Each test builds its own store, so
 * nothing stored in one reaches another. Where a getter's value is compared, value_or supplies a
 * default that differs from the expected value, so a missing value fails the check instead of
 * passing as an empty string or a zero.
 */
#include "platform/registry.h"

#include "platform/atomic_file.h"
#include "platform/testutil.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pls {

namespace {

constexpr const char* server_key = "SOFTWARE\\Pelorin\\Pelorin Server";

TEST(Registry, values_survive_a_new_instance_with_awkward_contents) {
  temp_folder tmp;
  // The literal %41 would come back as A if the percent sign were stored unescaped and decoded on
  // reading. The line breaks would split the entry in a file that is read line by line.
  const std::string awkward = "line1\nline2\r\n=%41[x]\\ tail \x01\x7f";
  // The length of 7 is given because the first byte is zero: a string built from the pointer alone
  // would be empty.
  const std::string bytes("\0\x01\xff[]=\n", 7);
  {
    file_registry reg(tmp.path() + "u", tmp.path() + "m");
    ASSERT_TRUE(reg.set_string(registry_root::machine, server_key, "LocalProfile", "/srv/profile dir/"));
    ASSERT_TRUE(reg.set_string(registry_root::machine, server_key, "odd=name[1]", awkward));
    ASSERT_TRUE(reg.set_string(registry_root::machine, server_key, "", "default value"));
    ASSERT_TRUE(reg.set_dword(registry_root::user, "Software/Console", "Width", 0xFFFFFFFFu));
    ASSERT_TRUE(reg.set_binary(registry_root::user, "Software/Console", "Rect", bytes));
    ASSERT_TRUE(reg.set_string(registry_root::user, "Software/Console", "Empty", ""));
  }
  file_registry again(tmp.path() + "u", tmp.path() + "m");
  EXPECT_EQ(again.get_string(registry_root::machine, server_key, "LocalProfile").value_or("?"), "/srv/profile dir/");
  EXPECT_EQ(again.get_string(registry_root::machine, server_key, "odd=name[1]").value_or("?"), awkward);
  EXPECT_EQ(again.get_string(registry_root::machine, server_key, "").value_or("?"), "default value");
  // Keys written with a forward slash are read back with a backslash, so both separators have to
  // name the same key.
  EXPECT_EQ(again.get_dword(registry_root::user, "Software\\Console", "Width").value_or(0), 0xFFFFFFFFu);
  EXPECT_EQ(again.get_binary(registry_root::user, "Software\\Console", "Rect").value_or("?"), bytes);
  EXPECT_EQ(again.get_string(registry_root::user, "Software\\Console", "Empty").value_or("?"), "");
  // The two roots are separate stores.
  EXPECT_FALSE(again.get_string(registry_root::user, server_key, "LocalProfile"));
  EXPECT_FALSE(again.key_exists(registry_root::machine, "Software\\Console"));
}

TEST(Registry, names_match_without_case_and_keep_their_first_spelling) {
  memory_registry reg;
  ASSERT_TRUE(reg.set_string(registry_root::machine, "Software\\Pelorin", "LocalProfile", "a"));
  // The other case and the trailing backslash reach the entry made above: its value becomes b,
  // while the tree keeps one key and the spelling from the first write.
  ASSERT_TRUE(reg.set_string(registry_root::machine, "SOFTWARE\\PELORIN\\", "LOCALPROFILE", "b"));
  EXPECT_EQ(reg.get_string(registry_root::machine, "software/pelorin", "localprofile").value_or("?"), "b");
  const auto& tree = reg.tree(registry_root::machine);
  ASSERT_EQ(tree.size(), 1u);
  EXPECT_EQ(tree.begin()->second.path, "Software\\Pelorin");
  EXPECT_EQ(tree.begin()->second.values.begin()->second.first, "LocalProfile");
}

TEST(Registry, getters_refuse_a_value_of_another_kind_or_a_missing_one) {
  memory_registry reg;
  ASSERT_TRUE(reg.set_dword(registry_root::user, "k", "n", 7));
  // A mismatch of kind gives no value and is not converted: the dword 7 does not read as the text
  // "7".
  EXPECT_FALSE(reg.get_string(registry_root::user, "k", "n"));
  EXPECT_FALSE(reg.get_binary(registry_root::user, "k", "n"));
  EXPECT_FALSE(reg.get_dword(registry_root::user, "k", "other"));
  EXPECT_FALSE(reg.get_dword(registry_root::user, "missing", "n"));
  EXPECT_EQ(reg.get_dword(registry_root::user, "k", "n").value_or(0), 7u);
}

TEST(Registry, delete_key_takes_subkeys_but_not_siblings_sharing_a_prefix) {
  temp_folder tmp;
  file_registry reg(tmp.path() + "u", tmp.path() + "m");
  // A\BC begins with the same characters as A\B without being below it, so deletion has to match
  // whole path segments. A is the parent and has to survive as well.
  for (const char* key : {"A\\B", "A\\B\\C", "A\\BC", "A"})
    ASSERT_TRUE(reg.set_dword(registry_root::user, key, "v", 1));
  ASSERT_TRUE(reg.delete_key(registry_root::user, "a/b"));
  EXPECT_FALSE(reg.key_exists(registry_root::user, "A\\B"));
  EXPECT_FALSE(reg.key_exists(registry_root::user, "A\\B\\C"));
  EXPECT_TRUE(reg.key_exists(registry_root::user, "A\\BC"));
  EXPECT_TRUE(reg.key_exists(registry_root::user, "A"));
  ASSERT_TRUE(reg.delete_value(registry_root::user, "A", "V"));
  EXPECT_FALSE(reg.get_dword(registry_root::user, "A", "v"));
  EXPECT_TRUE(reg.delete_value(registry_root::user, "nothing", "here"));
}

TEST(Registry, key_paths_are_normalized_or_refused) {
  // An empty out stands for a refused path or for one with no segments left, such as \/. Dots are
  // refused only as a whole segment, which is why ..a and a.b pass unchanged.
  struct row {
    const char* in;
    const char* out;
  } rows[] = {
      {"a\\b\\c", "a\\b\\c"}, {"/a//b/", "a\\b"}, {"\\\\a\\", "a"}, {"", ""},       {"\\/", ""},
      {"a\\..\\b", ""},       {"./a", ""},        {"a\nb", ""},     {"a.b", "a.b"}, {"..a", "..a"},
  };
  for (const auto& r : rows) EXPECT_EQ(registry::normalize_key(r.in), r.out) << "key: " << r.in;
  memory_registry reg;
  EXPECT_FALSE(reg.set_string(registry_root::user, "a/../b", "n", "v"));
  EXPECT_FALSE(reg.set_string(registry_root::user, "", "n", "v"));
}

TEST(Registry, damaged_file_lines_are_skipped_and_the_rest_is_read) {
  temp_folder tmp;
  ASSERT_TRUE(make_folders(tmp.path() + "m/"));
  // The number for b is larger than 4294967295, the most a dword holds, and the data for c has an
  // odd number of digits. The entry f follows a header without its closing bracket, so it must not
  // fall into Good. The incomplete escapes in a stay as literal text.
  ASSERT_TRUE(write_text_file(tmp.path() + "m/registry.txt",
                              "orphan=s:before any key\r\n"
                              "[Good]\r\n"
                              "a=s:one%zz%4\r\n"
                              "b=d:99999999999\r\n"
                              "c=b:abc\r\n"
                              "d=x:what\r\n"
                              "no equals sign\r\n"
                              "e=d:42\r\n"
                              "[unterminated\r\n"
                              "f=s:lost with its key\r\n"));
  file_registry reg(tmp.path() + "u", tmp.path() + "m");
  EXPECT_EQ(reg.get_string(registry_root::machine, "Good", "a").value_or("?"), "one%zz%4");
  EXPECT_FALSE(reg.get_dword(registry_root::machine, "Good", "b"));
  EXPECT_FALSE(reg.get_binary(registry_root::machine, "Good", "c"));
  EXPECT_EQ(reg.get_dword(registry_root::machine, "Good", "e").value_or(0), 42u);
  EXPECT_FALSE(reg.get_string(registry_root::machine, "Good", "f"));
  EXPECT_FALSE(reg.get_string(registry_root::machine, "Good", "orphan"));
  // Rewriting keeps what was readable.
  ASSERT_TRUE(reg.set_dword(registry_root::machine, "Good", "z", 1));
  EXPECT_EQ(reg.get_dword(registry_root::machine, "Good", "e").value_or(0), 42u);
}

TEST(Registry, writers_in_two_processes_lose_no_update) {
  temp_folder tmp;
  const int per_process = 60;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // Each process opens its own file_registry after the fork, so the two share the files and no
  // memory.
  file_registry reg(tmp.path() + "u", tmp.path() + "m");
  const char* who = child == 0 ? "child" : "parent";
  bool ok = true;
  // The call stands left of && so that the loop goes on writing after a failure; with ok first,
  // one failed write would skip the rest.
  for (int i = 0; i < per_process; ++i)
    ok = reg.set_dword(registry_root::machine, "Shared", std::string(who) + std::to_string(i), i) && ok;
  // _exit runs no destructors and no further tests, so the child neither destroys its copy of tmp
  // nor reports results of its own.
  if (child == 0) ::_exit(ok ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(ok);
  for (int i = 0; i < per_process; ++i) {
    // Stored values run from 0 to 59, so 999 can only mean that an update was lost.
    EXPECT_EQ(reg.get_dword(registry_root::machine, "Shared", "child" + std::to_string(i)).value_or(999), unsigned(i));
    EXPECT_EQ(reg.get_dword(registry_root::machine, "Shared", "parent" + std::to_string(i)).value_or(999), unsigned(i));
  }
}

TEST(Registry, environment_picks_the_folders) {
  temp_folder tmp;
  {
    scoped_env dir("PLS_REGISTRY_DIR", tmp.path() + "reg");
    auto reg = file_registry::from_environment();
    EXPECT_EQ(reg->folder(registry_root::user), tmp.path() + "reg/user/");
    EXPECT_EQ(reg->folder(registry_root::machine), tmp.path() + "reg/machine/");
  }
  scoped_env dir("PLS_REGISTRY_DIR", std::nullopt);
  scoped_env local("PLS_LOCAL_APPDATA", tmp.path() + "local");
  scoped_env common("PLS_COMMON_APPDATA", tmp.path() + "common");
  auto reg = file_registry::from_environment();
  EXPECT_EQ(reg->folder(registry_root::user), tmp.path() + "local/pls-registry/");
  EXPECT_EQ(reg->folder(registry_root::machine), tmp.path() + "common/pls-registry/");
  ASSERT_TRUE(reg->set_string(registry_root::machine, server_key, "LocalProfile", "/p/"));
  EXPECT_TRUE(path_exists(tmp.path() + "common/pls-registry/registry.txt"));
}

TEST(Registry, unusable_folder_fails_cleanly) {
  temp_folder tmp;
  ASSERT_TRUE(write_text_file(tmp.path() + "file", "x"));
  // A regular file stands where the user root's parent folder would have to be, so that folder
  // cannot be made, and the machine root has no folder at all. Both have to end in a plain false.
  file_registry reg(tmp.path() + "file/u", "");
  EXPECT_FALSE(reg.set_string(registry_root::user, "k", "n", "v"));
  EXPECT_FALSE(reg.set_string(registry_root::machine, "k", "n", "v"));
  EXPECT_FALSE(reg.get_string(registry_root::machine, "k", "n"));
}

TEST(Registry, memory_stand_in_can_refuse_writes) {
  memory_registry reg;
  ASSERT_TRUE(reg.set_string(registry_root::machine, "k", "n", "old"));
  reg.fail_writes(true);
  EXPECT_FALSE(reg.set_string(registry_root::machine, "k", "n", "new"));
  EXPECT_FALSE(reg.delete_key(registry_root::machine, "k"));
  EXPECT_EQ(reg.get_string(registry_root::machine, "k", "n").value_or("?"), "old");
}

}  // namespace

}  // namespace pls
