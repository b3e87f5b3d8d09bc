/*
 * Checks the naming and placing of shared objects on the real file system: which folder a name
 * lands in, who may enter that folder, and how markers and shared regions treat an object that
 * another account made first. Cases with a second account are skipped unless the process is root,
 * because only root can take on other user ids. Code running as another account hands back a
 * number, 0 for success and otherwise the step that failed, and the parent compares it. The folder
 * is settled first in each flow, and the marker and region then open objects by name inside it.
 */
#include "platform/ipc_name.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/named_marker.h"
#include "platform/shm_region.h"
#include "platform/testutil.h"

namespace pls {

namespace {

// The effective id is asked for, since it is what the kernel checks when a process changes its
// user id or gives a file away.
bool is_root() { return ::geteuid() == 0; }

// Makes `path` as `uid` (mode 0600); 0 when made.
int make_as(uid_t uid, const std::string& path) {
  return run_as_account(uid, [&] {
    // O_EXCL turns a file that already exists into a failure, so 0 proves that this account made
    // the file itself.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return 1;
    ::close(fd);
    return 0;
  });
}

// The longest PLS_IPC_NAMESPACE still names every object the programs make (the longest name, plain and
// machine-wide); one character more is refused by name with the length it may have, since no object could
// be made under it.
TEST(IpcName, the_longest_namespace_names_every_object_and_a_longer_one_is_refused) {
  // With a name of 32 characters the longest tag comes to 255 - 4 - 1 - 12 - 32 = 206 characters.
  const std::string longest_name(max_ipc_base_name, 'n');
  {
    scoped_env tag("PLS_IPC_NAMESPACE", std::string(max_ipc_namespace_length, 't'));
    EXPECT_EQ(ipc_namespace_refusal(), "");
    named_marker marker;
    // Making a real marker puts the length to the file system as well, so a mistake in the
    // arithmetic would show as a failed create.
    EXPECT_EQ(marker.create(longest_name), named_marker::result::created);
    marker.close();
    EXPECT_TRUE(ipc_object_remove(longest_name));
    // The machine-wide form needs 4 + 206 + 1 + 7 + 32 = 250 bytes, 251 with the slash. The plain
    // form is the longer one: a user id of ten digits fills all 255.
    EXPECT_LE(ipc_object_name("Global\\" + longest_name).size(), 256u);  // with its leading "/"
  }
  scoped_env tag("PLS_IPC_NAMESPACE", std::string(max_ipc_namespace_length + 1, 't'));
  // The whole sentence is compared, so a change to the refusal's wording has to be made here too.
  // The two numbers in it are 207 and 206.
  EXPECT_EQ(ipc_namespace_refusal(), "PLS_IPC_NAMESPACE is " + std::to_string(max_ipc_namespace_length + 1) +
                                         " characters long; the local console link's names take at most " +
                                         std::to_string(max_ipc_namespace_length) +
                                         " (they are file names, of at most 255 bytes): choose a shorter one");
  scoped_env unset("PLS_IPC_NAMESPACE", "");
  EXPECT_EQ(ipc_namespace_refusal(), "");
}

TEST(IpcName, plain_objects_live_in_a_folder_only_this_account_may_enter) {
  scoped_ipc_namespace ns;
  const std::string path = ipc_object_path("x");
  ASSERT_FALSE(path.empty());
  // The object's name begins with "/", so cutting its length off also drops the folder's closing
  // slash: "/dev/shm/pls-0/pls.u0.x" leaves "/dev/shm/pls-0".
  const std::string folder = path.substr(0, path.size() - ipc_object_name("x").size());
  struct stat st = {};
  // Without a closing slash lstat looks at the name itself, so a symbolic link to a folder would
  // fail the S_ISDIR check below.
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0) << folder;
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_uid, ::geteuid());
  // The mask keeps the set-id and sticky bits as well, so any extra bit fails the comparison, not
  // just access for others.
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_NE(folder, "/dev/shm/");  // shared, sticky: any account may make names there
  EXPECT_EQ(ipc_object_path("Global\\x"), "/dev/shm" + ipc_object_name("Global\\x"));
}

TEST(IpcName, a_folder_another_account_made_or_may_enter_is_passed_over) {
  if (!is_root()) GTEST_SKIP() << "needs root to act as another account";
  temp_folder base;
  // The other account must be able to make its own folder in here. chmod sets the mode exactly,
  // whatever the umask.
  ASSERT_EQ(::chmod(base.path().c_str(), 01777), 0);  // shared like /dev/shm
  const std::string theirs = base.file("theirs/");
  ASSERT_EQ(run_as_account(other_account, [&] { return ::mkdir(theirs.c_str(), 0700) == 0 ? 0 : 1; }), 0);
  const std::string open_one = base.file("open/");
  ASSERT_EQ(::mkdir(open_one.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(open_one.c_str(), 0755), 0);
  const std::string file = base.file("file");
  ASSERT_TRUE(write_text_file(file, ""));
  // Only the path is built here. The first row has the function make the folder, and the later
  // rows that list it find it there, so the order of the rows matters.
  const std::string fresh = base.file("fresh/");

  struct folder_case {
    std::vector<std::string> candidates;
    std::string chosen;
    const char* why_holds;
  } cases[] = {
      {{theirs, fresh}, fresh, ""},  {{open_one, fresh}, fresh, ""}, {{theirs}, "", "owned by uid 65534"},
      {{open_one}, "", "mode 0755"}, {{file + "/"}, "", "file/"},    {{fresh}, fresh, ""},  // made before, now found
  };
  // Root could enter the other account's folder whatever its mode, so that candidate is passed
  // over for its owner and not for a failed access. The plain file with a slash after it can
  // neither be used as a folder nor be made into one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.candidates.front());
    std::string why;
    EXPECT_EQ(first_private_folder(c.candidates, why), c.chosen);
    EXPECT_NE(why.find(c.why_holds), std::string::npos) << why;
  }
  struct stat st = {};
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
}

// An account without a home folder whose name in /dev/shm another account took first still gets a private
// place: the session's runtime folder when it is private, else its data folder. The server and its consoles
// ask the same function, so they meet there.
TEST(IpcName, an_account_kept_off_both_usual_folders_uses_its_runtime_or_data_folder) {
  if (!is_root()) GTEST_SKIP() << "needs root to act as another account";
  // An account with no password entry has no home folder.
  const uid_t account = 50000 + static_cast<uid_t>(::getpid() % 10000);
  // The user id comes from the process id, so runs side by side seldom pick the same one: process
  // 123456 gives 50000 + 3456 = 53456 and the name "/dev/shm/pls-53456/".
  const std::string squatted = "/dev/shm/pls-" + std::to_string(account) + "/";
  ::rmdir(squatted.c_str());  // left by an earlier run that stopped half-way
  // Since /dev/shm is sticky, the account under test can neither remove nor rename this folder and
  // has to look elsewhere.
  ASSERT_EQ(run_as_account(other_account, [&] { return ::mkdir(squatted.c_str(), 0700) == 0 ? 0 : 1; }), 0);
  temp_folder base;
  // The account has to pass through the base folder to reach its own folders below it.
  ASSERT_EQ(::chmod(base.path().c_str(), 0755), 0);
  // mkdir's mode is cut by the umask, so chmod sets it again exactly. The folder then goes to the
  // account, as one owned by root would be refused for its owner.
  auto folder_of = [&](const std::string& name, mode_t mode) {
    const std::string path = base.file(name) + "/";
    EXPECT_EQ(::mkdir(path.c_str(), mode), 0);
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    EXPECT_EQ(::chown(path.c_str(), account, account), 0);
    return path;
  };
  const std::string runtime = folder_of("runtime", 0700);
  const std::string open_runtime = folder_of("open_runtime", 0755);
  const std::string data = folder_of("data", 0700);
  // Nothing makes this path beforehand: the account creates it inside its own data folder the
  // first time a row falls back to it.
  const std::string data_place = data + "Pelorin Server/ipc/";

  const struct {
    const char* name;
    std::optional<std::string> runtime;
    std::string chosen;
  } cases[] = {
      {"private runtime folder", runtime, runtime + "pls-ipc/"},
      {"runtime folder open to others", open_runtime, data_place},
      {"relative runtime folder", std::string("run"), data_place},
      {"no runtime folder", std::nullopt, data_place},
  };
  // A relative runtime folder is refused because it would depend on the current directory, and two
  // programs started in different places would not meet.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_as_account(account,
                             [&] {
                               // Both variables are set inside the function that runs as the
                               // account, where ipc_user_folder reads them.
                               scoped_env xdg("XDG_RUNTIME_DIR", c.runtime);
                               scoped_env appdata("PLS_LOCAL_APPDATA", data);
                               std::string why;
                               if (ipc_user_folder(why) != c.chosen || !why.empty()) return 1;
                               // The chosen folder already ends in "/", so the name's own leading
                               // slash is dropped before the two are joined.
                               if (ipc_object_path("x") != c.chosen + ipc_object_name("x").substr(1)) return 2;
                               // Objects are made there and found again by a second opener.
                               shm_region made;
                               if (made.create("probe", 64) != shm_region::result::ok) return 3;
                               shm_region found;
                               if (found.open("probe") != shm_region::result::ok) return 4;
                               const bool kept_private = is_private_folder(c.chosen);
                               // The last three rows share the data folder, so each takes its
                               // probe away before the next one creates the same name.
                               ipc_object_remove("probe");
                               return kept_private ? 0 : 5;
                             }),
              0);
  }
  ::rmdir(squatted.c_str());
}

TEST(IpcName, another_account_cannot_make_this_accounts_objects_first) {
  if (!is_root()) GTEST_SKIP() << "needs root to act as another account";
  scoped_ipc_namespace ns;
  // The path is worked out before the switch of account, so it points into this account's folder,
  // and its mode of 0700 is what stops the other account.
  for (const char* name : {"Marker", "Region"}) EXPECT_NE(make_as(other_account, ipc_object_path(name)), 0) << name;
  named_marker marker;
  // The result "created" also shows that the attempt above left nothing behind under the name.
  EXPECT_EQ(marker.create("Marker"), named_marker::result::created) << marker.refusal();
  shm_region region;
  EXPECT_EQ(region.create("Region", 64), shm_region::result::ok) << region.refusal();
}

TEST(IpcName, an_object_another_account_keeps_private_is_refused_naming_its_owner) {
  if (!is_root()) GTEST_SKIP() << "needs root to act as another account";
  scoped_ipc_namespace ns;
  // Machine-wide names stay in the shared folder, where anyone can make them.
  ASSERT_EQ(make_as(other_account, ipc_object_path("Global\\Marker")), 0);
  ASSERT_EQ(make_as(other_account, ipc_object_path("Global\\Region")), 0);
  // Root would get past the file's mode of 0600. A third account is turned away on opening, so the
  // refusal has to find its reason in the file's owner.
  const uid_t third = other_account - 1;
  EXPECT_EQ(run_as_account(third,
                           [] {
                             named_marker marker;
                             if (marker.create("Global\\Marker") != named_marker::result::untrusted) return 1;
                             if (marker.refusal().find("owned by uid 65534") == std::string::npos) return 2;
                             shm_region region;
                             if (region.open("Global\\Region") != shm_region::result::untrusted) return 3;
                             if (region.refusal().find("owned by uid 65534") == std::string::npos) return 4;
                             return 0;
                           }),
            0);
  for (const char* name : {"Global\\Marker", "Global\\Region"}) ::unlink(ipc_object_path(name).c_str());
}

TEST(IpcName, a_lock_held_on_a_file_another_account_owns_is_no_holder) {
  if (!is_root()) GTEST_SKIP() << "needs root to act as another account";
  scoped_ipc_namespace ns;
  // A machine-wide name that another account made and holds, and one of ours handed to it.
  pid_t global = hold_in_child([] {
    // The group is changed first, because a process that has given up root may no longer change
    // it.
    if (::setgid(other_account) != 0 || ::setuid(other_account) != 0) return false;
    // Being static, the marker outlives this function and keeps its lock until the child is
    // killed.
    static named_marker m;
    return m.create("Global\\Started") == named_marker::result::created;
  });
  ASSERT_GT(global, 0);
  EXPECT_FALSE(named_marker::is_held("Global\\Started"));
  kill_child(global);

  const std::string path = ipc_object_path("Started");
  // Root makes the file in its private folder and then gives it away, which yields a foreign owner
  // where no other account could create one. The descriptor is left open because closing it would
  // drop the lock.
  pid_t plain = hold_in_child([&] {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    return fd >= 0 && ::fchown(fd, other_account, other_account) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  });
  ASSERT_GT(plain, 0);
  EXPECT_FALSE(named_marker::is_held("Started"));
  kill_child(plain);
  ::unlink(ipc_object_path("Global\\Started").c_str());
}

}  // namespace

}  // namespace pls
