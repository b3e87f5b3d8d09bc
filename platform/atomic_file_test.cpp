#include "platform/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/testutil.h"

namespace pls {
namespace {

// Sets the file's modification time, so that a case does not depend on the clock's step between writes.
void set_modified(const std::string& path, time_t seconds) {
  timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// What happens to a file after its stamp was taken, and whether the stamp then says it changed.
TEST(file_stamp, tells_a_change_of_the_contents_from_a_file_only_touched_or_saved_again) {
  struct stamp_case {
    const char* name;
    std::function<void(const std::string&)> after;
    bool changed;
  };
  const std::vector<stamp_case> cases = {
      {"left alone", [](const std::string&) {}, false},
      {"touched", [](const std::string& p) { set_modified(p, 2000000000); }, false},
      {"saved again with the same text (a new file renamed over it)",
       [](const std::string& p) { ASSERT_TRUE(write_file_atomic(p, "motd=hello\n")); }, false},
      {"edited in place, same size",
       [](const std::string& p) {
         int fd = ::open(p.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, "J", 1, 5), 1);
         ::close(fd);
       },
       true},
      {"edited in place, same size, its time put back",
       [](const std::string& p) {
         struct stat before {};
         ASSERT_EQ(::stat(p.c_str(), &before), 0);
         int fd = ::open(p.c_str(), O_WRONLY);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::pwrite(fd, "J", 1, 5), 1);
         ::close(fd);
         timespec times[2] = {before.st_atim, before.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
       },
       true},
      {"replaced by an editor", [](const std::string& p) { ASSERT_TRUE(write_file_atomic(p, "motd=bye\n")); }, true},
      {"removed", [](const std::string& p) { ASSERT_EQ(::unlink(p.c_str()), 0); }, false},
  };
  for (const stamp_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_folder folder;
    const std::string path = folder.file("pl_room.conf");
    ASSERT_TRUE(write_text_file(path, "motd=hello\n"));
    set_modified(path, 1000000000);
    const file_stamp stamp = stamp_file(path, "motd=hello\n");
    c.after(path);
    EXPECT_EQ(file_changed_since(path, stamp), c.changed);
  }
}

TEST(file_stamp, a_file_that_appears_where_none_was_read_has_changed) {
  temp_folder folder;
  const std::string path = folder.file("banlist.adv");
  const file_stamp missing = stamp_file(path, "");
  EXPECT_FALSE(missing.exists);
  EXPECT_FALSE(file_changed_since(path, missing));
  ASSERT_TRUE(write_text_file(path, "deny nick troll no-expire\n"));
  EXPECT_TRUE(file_changed_since(path, missing));
}

TEST(keep_text_as, keeps_the_text_private_and_never_replaces_an_earlier_copy_or_follows_a_link) {
  temp_folder folder;
  const std::string copy = folder.file("pl_room.conf.kept");
  {
    scoped_umask open_umask(0);
    ASSERT_TRUE(keep_text_as(copy, "logon_password=by hand\n"));
  }
  EXPECT_EQ(file_bytes(copy), "logon_password=by hand\n");
  EXPECT_EQ(file_mode(copy), 0600);
  EXPECT_FALSE(keep_text_as(copy, "later\n"));
  EXPECT_EQ(file_bytes(copy), "logon_password=by hand\n");
  // A link planted under the copy's name is neither followed nor replaced.
  const std::string target = folder.file("elsewhere");
  ASSERT_TRUE(write_text_file(target, "his\n"));
  ASSERT_EQ(::symlink(target.c_str(), folder.file("link.kept").c_str()), 0);
  EXPECT_FALSE(keep_text_as(folder.file("link.kept"), "secret\n"));
  EXPECT_EQ(file_bytes(target), "his\n");
}

// A kill during a write leaves its temporary file for good: the next start removes those of this account
// that no write could still be making, names those of another account, and touches nothing else.
TEST(sweep_abandoned_temp_files, removes_only_old_temporary_files_of_ours_named_as_our_writes_name_them) {
  temp_folder folder;
  const int64_t now = 2000000000;
  struct entry {
    const char* name;
    int64_t age_s;
    bool ours;
    const char* fate;  // "removed", "left" (named) or "kept" (neither)
  } entries[] = {
      {"pl_server.conf.tmpAb3dE9", 3600, true, "removed"},
      {"pl_cache.ahc.tmpZZZZZZ", 120, true, "removed"},
      {"pl_server.conf.tmpq1w2e3", 5, true, "kept"},  // a write may be under way
      {"pl_server.conf.tmpAb3dE", 3600, true, "kept"},
      {"pl_server.conf.tmpAb3dE9x", 3600, true, "kept"},
      {"pl_server.conf.tmpAb-dE9", 3600, true, "kept"},
      {"other.conf.tmpAb3dE9", 3600, true, "kept"},
      {"pl_server.conf.edited-20260101-101010", 3600, true, "kept"},
      {"pl_server.conf", 3600, true, "kept"},
      {"pl_server.conf.tmpOTHER1", 3600, false, "left"},
  };
  for (const entry& e : entries) {
    const std::string path = folder.file(e.name);
    ASSERT_TRUE(write_text_file(path, "x\n"));
    timespec times[2] = {{static_cast<time_t>(now - e.age_s), 0}, {static_cast<time_t>(now - e.age_s), 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    if (!e.ours) {
      if (::geteuid() != 0) {
        ASSERT_EQ(::unlink(path.c_str()), 0);  // a file of another account needs root to make
        continue;
      }
      ASSERT_EQ(::chown(path.c_str(), other_account, other_account), 0);
    }
  }
  // A link of that name is no file of ours, whatever it leads to.
  ASSERT_TRUE(write_text_file(folder.file("target"), "his\n"));
  ASSERT_EQ(::symlink(folder.file("target").c_str(), folder.file("pl_room.conf.tmpLINK00").c_str()), 0);

  const temp_sweep swept =
      sweep_abandoned_temp_files(folder.path(), {"pl_server.conf", "pl_cache.ahc", "pl_room.conf"}, now, 60);
  std::vector<std::string> removed = swept.removed, left = swept.left;
  std::sort(removed.begin(), removed.end());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(removed,
            (std::vector<std::string>{folder.file("pl_cache.ahc.tmpZZZZZZ"), folder.file("pl_server.conf.tmpAb3dE9")}));
  std::vector<std::string> named = {folder.file("pl_room.conf.tmpLINK00")};
  if (::geteuid() == 0) named.push_back(folder.file("pl_server.conf.tmpOTHER1"));
  std::sort(named.begin(), named.end());
  EXPECT_EQ(left, named);
  for (const entry& e : entries) {
    SCOPED_TRACE(e.name);
    if (!e.ours && ::geteuid() != 0) continue;
    EXPECT_EQ(path_exists(folder.file(e.name)), std::string(e.fate) != "removed");
  }
  EXPECT_EQ(file_bytes(folder.file("target")), "his\n");
}

}  // namespace
}  // namespace pls

namespace pls {
namespace {

// A write that fails says why, as the system says it, until this thread's next write; a folder in the file's
// place or a folder that is not there fails for any account, so no full disk is needed.
TEST(write_file_atomic, a_failed_write_names_its_cause_until_the_next_write) {
  temp_folder dir;
  struct row {
    const char* name;
    std::string path;
    const char* reason;
  };
  ASSERT_TRUE(make_folders(dir.file("in_the_way")));
  const row rows[] = {
      {"a folder in the file's place", dir.file("in_the_way"), "Is a directory"},
      {"no such folder", dir.file("nowhere/file"), "No such file or directory"},
  };
  for (const row& r : rows) {
    EXPECT_FALSE(write_file_atomic(r.path, "text")) << r.name;
    EXPECT_EQ(last_write_error(), r.reason) << r.name;
    EXPECT_FALSE(keep_text_as(dir.file("nowhere/copy"), "text")) << r.name;
    EXPECT_EQ(last_write_error(), "No such file or directory") << r.name;
  }
  // Each thread has its own.
  EXPECT_FALSE(write_file_atomic(dir.file("in_the_way"), "text"));
  std::string other;
  std::thread([&] { other = last_write_error(); }).join();
  EXPECT_EQ(other, "");
  EXPECT_TRUE(write_file_atomic(dir.file("file"), "text"));
  EXPECT_EQ(last_write_error(), "");
  // Nothing of the failed writes is left beside their files.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 2u);
}

}  // namespace
}  // namespace pls
