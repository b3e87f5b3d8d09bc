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

TEST(NamedMarker, the_holders_note_is_read_by_others_only_while_it_holds_the_name) {
  scoped_ipc_namespace ns;
  std::string note = "left";
  EXPECT_FALSE(named_marker::read_note("Started", note));
  EXPECT_EQ(note, "");
  pid_t child = hold_in_child([] {
    static named_marker m;
    return m.create("Started") == result::created && m.write_note("pid=1\nprofile=/a long/profile/\n") &&
           m.write_note("pid=2\n");  // a shorter note leaves nothing of the longer one
  });
  ASSERT_GT(child, 0);
  ASSERT_TRUE(named_marker::read_note("Started", note));
  EXPECT_EQ(note, "pid=2\n");
  // Reading leaves the name to its holder.
  named_marker mine;
  EXPECT_EQ(mine.create("Started"), result::exists);
  EXPECT_FALSE(mine.write_note("pid=3\n"));

  // A killed holder's file still holds its note, which names nobody now.
  ::kill(child, SIGKILL);
  ASSERT_TRUE(wait_child(child, 5000));
  EXPECT_FALSE(named_marker::read_note("Started", note));
  EXPECT_EQ(note, "");
  // The next holder starts from its own note, not the dead one's.
  ASSERT_EQ(mine.create("Started"), result::created);
  ASSERT_TRUE(named_marker::read_note("Started", note));
  EXPECT_EQ(note, "");
}

TEST(NamedMarker, a_note_in_a_file_open_to_other_accounts_is_not_read) {
  scoped_ipc_namespace ns;
  named_marker holder;
  ASSERT_EQ(holder.create("Started"), result::created);
  ASSERT_TRUE(holder.write_note("pid=1\n"));
  // Opened up after the fact: its note may be anybody's.
  ASSERT_EQ(::chmod(ipc_object_path("Started").c_str(), 0666), 0);
  std::string note;
  EXPECT_FALSE(named_marker::read_note("Started", note));
  EXPECT_EQ(note, "");
}

}  // namespace

}  // namespace pls
