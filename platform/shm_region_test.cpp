/*
 * Exercises the naming, creation, sharing and removal of shared objects against the real file
 * system. Every test declares its scoped_ipc_namespace first, so the regions declared after it are
 * unmapped before the namespace ends.
 */
#include "platform/shm_region.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/ipc_name.h"
#include "platform/testutil.h"

namespace pls {

namespace {

// Gives the permission bits alone, or 0 when the path cannot be examined, which differs from the
// 0600 expected below.
mode_t mode_of(const std::string& path) {
  struct stat st = {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(IpcName, global_and_plain_names_are_distinct_objects) {
  scoped_ipc_namespace ns;
  std::string plain = ipc_object_name("PlsLocalSC");
  std::string global = ipc_object_name("Global\\PlsLocalSC");
  EXPECT_NE(plain, global);
  EXPECT_NE(plain.find(ns.tag()), std::string::npos);
  EXPECT_NE(plain.find(std::to_string(::getuid())), std::string::npos);
  EXPECT_EQ(global.find(std::to_string(::getuid()) + "."), std::string::npos);
  // Separators in a name never reach outside the folder.
  std::string odd = ipc_object_name("a/../b\\c");
  // The search starts at 1 because a leading slash is allowed; a later one would add a path level.
  EXPECT_EQ(odd.find('/', 1), std::string::npos);
}

TEST(ShmRegion, created_object_is_private_zeroed_and_shared_with_an_opener) {
  scoped_ipc_namespace ns;
  ::umask(0);  // a loose umask must not widen the object
  shm_region created;
  ASSERT_EQ(created.create("Region", 4096), shm_region::result::ok);
  ::umask(022);
  EXPECT_EQ(mode_of(ipc_object_path("Region")), 0600u);
  for (size_t i = 0; i < created.size(); ++i) ASSERT_EQ(created.data()[i], 0);

  // Bytes written through one mapping must show in a second mapping of the same name, at the same
  // offset.
  std::memcpy(created.data() + 100, "hello", 5);
  shm_region opened;
  ASSERT_EQ(opened.open("Region"), shm_region::result::ok);
  EXPECT_EQ(opened.size(), 4096u);
  EXPECT_EQ(std::memcmp(opened.data() + 100, "hello", 5), 0);

  shm_region again;
  EXPECT_EQ(again.create("Region", 4096), shm_region::result::exists);
  EXPECT_FALSE(again.is_open());
}

TEST(ShmRegion, other_process_sees_the_bytes_and_the_object_outlives_its_creator) {
  scoped_ipc_namespace ns;
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child reports through its exit code, as a failed assertion there would not reach the
  // parent. _exit skips destructors and the test framework's own exit work, so the object has to
  // outlive a process that never called close.
  if (child == 0) {
    shm_region r;
    if (r.create("Shared", 64) != shm_region::result::ok) ::_exit(2);
    std::memcpy(r.data(), "from child", 10);
    ::_exit(0);
  }
  auto status = wait_child(child, 5000);
  ASSERT_TRUE(status);
  ASSERT_EQ(WEXITSTATUS(*status), 0);
  shm_region r;
  ASSERT_EQ(r.open("Shared"), shm_region::result::ok);
  EXPECT_EQ(std::memcmp(r.data(), "from child", 10), 0);
  r.close();
  EXPECT_TRUE(ipc_object_remove("Shared"));
  EXPECT_EQ(r.open("Shared"), shm_region::result::missing);
  EXPECT_TRUE(ipc_object_remove("Shared"));  // nothing left is fine
}

TEST(ShmRegion, missing_and_empty_objects_do_not_open) {
  scoped_ipc_namespace ns;
  shm_region r;
  EXPECT_EQ(r.open("Nothing"), shm_region::result::missing);
  // Size 0 fails before a path is formed, so no object is left behind.
  EXPECT_EQ(r.create("Empty", 0), shm_region::result::failed);
  EXPECT_FALSE(r.is_open());
}

}  // namespace

}  // namespace pls
