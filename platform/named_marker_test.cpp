#include "platform/named_marker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>

#include "platform/ipc_name.h"
#include "platform/testutil.h"

namespace pls {

namespace {

using result = named_marker::result;

TEST(NamedMarker, a_killed_holder_leaves_nothing_that_blocks_the_next_one) {
  scoped_ipc_namespace ns;
  pid_t child = hold_in_child([] {
    static named_marker m;
    return m.create("Started") == result::created;
  });
  ASSERT_GT(child, 0);
  struct stat st = {};
  ASSERT_EQ(::stat(ipc_object_path("Started").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  named_marker mine;
  EXPECT_EQ(mine.create("Started"), result::exists);
  EXPECT_FALSE(mine.held());

  ::kill(child, SIGKILL);
  ASSERT_TRUE(wait_child(child, 5000));
  EXPECT_EQ(mine.create("Started"), result::created);
  EXPECT_TRUE(mine.held());
}

TEST(NamedMarker, holders_in_one_process_exclude_each_other_and_close_removes_the_file) {
  scoped_ipc_namespace ns;
  named_marker a, b, other;
  ASSERT_EQ(a.create("Started"), result::created);
  EXPECT_EQ(b.create("Started"), result::exists);
  EXPECT_EQ(other.create("OtherStarted"), result::created);
  a.close();
  EXPECT_NE(::access(ipc_object_path("Started").c_str(), F_OK), 0);
  EXPECT_EQ(b.create("Started"), result::created);
  // The new holder's file is the one under the name: a third taker is refused.
  EXPECT_EQ(a.create("Started"), result::exists);
}

TEST(NamedMarker, is_held_while_a_holder_lives_and_never_takes_the_name) {
  scoped_ipc_namespace ns;
  EXPECT_FALSE(named_marker::is_held("Started"));
  pid_t child = hold_in_child([] {
    static named_marker m;
    return m.create("Started") == result::created;
  });
  ASSERT_GT(child, 0);
  EXPECT_TRUE(named_marker::is_held("Started"));
  // Asking leaves the name to its holder and to the next taker.
  EXPECT_TRUE(named_marker::is_held("Started"));
  ::kill(child, SIGKILL);
  ASSERT_TRUE(wait_child(child, 5000));
  // The killed holder's file is still there, without a holder.
  ASSERT_EQ(::access(ipc_object_path("Started").c_str(), F_OK), 0);
  EXPECT_FALSE(named_marker::is_held("Started"));
  named_marker mine;
  EXPECT_EQ(mine.create("Started"), result::created);
  EXPECT_TRUE(named_marker::is_held("Started"));
  mine.close();
  EXPECT_FALSE(named_marker::is_held("Started"));
}

}  // namespace

}  // namespace pls
