#include "platform/named_mutex.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include "platform/ipc_name.h"
#include "platform/testutil.h"

namespace pls {

namespace {

using lock_result = named_mutex::lock_result;

// A child that opens the mutex, takes it and waits to be killed while holding it.
pid_t holder(const char* name) {
  return hold_in_child([name] {
    static named_mutex m;
    return m.open(name) && m.try_lock() == lock_result::acquired;
  });
}

TEST(NamedMutex, holder_in_another_process_makes_it_busy_and_its_death_reads_as_abandoned) {
  scoped_ipc_namespace ns;
  named_mutex mine;
  ASSERT_TRUE(mine.create("Mut"));
  struct stat st = {};
  ASSERT_EQ(::stat(ipc_object_path("Mut").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  pid_t child = holder("Mut");
  ASSERT_GT(child, 0);
  EXPECT_EQ(mine.try_lock(), lock_result::busy);
  EXPECT_EQ(mine.try_lock(), lock_result::busy);

  ::kill(child, SIGKILL);
  ASSERT_TRUE(wait_child(child, 5000));
  EXPECT_EQ(mine.try_lock(), lock_result::abandoned);
  ASSERT_TRUE(mine.unlock());
  // Once released the mutex works as before.
  EXPECT_EQ(mine.try_lock(), lock_result::acquired);
  EXPECT_TRUE(mine.unlock());
}

TEST(NamedMutex, open_needs_a_created_mutex_and_create_needs_a_free_name) {
  scoped_ipc_namespace ns;
  named_mutex a, b, c;
  EXPECT_FALSE(a.open("Mut"));
  EXPECT_EQ(a.try_lock(), lock_result::failed);
  EXPECT_FALSE(a.unlock());
  ASSERT_TRUE(a.create("Mut"));
  EXPECT_FALSE(b.create("Mut"));
  ASSERT_TRUE(c.open("Mut"));
  EXPECT_EQ(a.try_lock(), lock_result::acquired);
  EXPECT_EQ(c.try_lock(), lock_result::busy);
  EXPECT_TRUE(a.unlock());
  EXPECT_EQ(c.try_lock(), lock_result::acquired);
  EXPECT_TRUE(c.unlock());
}

TEST(NamedMutex, an_object_that_is_not_a_ready_mutex_is_refused) {
  scoped_ipc_namespace ns;
  // Same name space, but never initialised as a mutex: an opener that came in too early sees this.
  shm_region raw;
  ASSERT_EQ(raw.create("Mut", 4096), shm_region::result::ok);
  named_mutex m;
  EXPECT_FALSE(m.open("Mut"));
  shm_region tiny;
  ASSERT_EQ(tiny.create("Tiny", 1), shm_region::result::ok);
  EXPECT_FALSE(m.open("Tiny"));
}

}  // namespace

}  // namespace pls
