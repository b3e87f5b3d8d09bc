#include "engine/hand_edit_guard.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/testutil.h"

namespace pls {
namespace {

// The paths of the copies kept beside `file`.
std::vector<std::string> kept_paths(const temp_folder& folder, const std::string& file) {
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    if (entry.path().filename().string().rfind(file + hand_edit_guard::copy_marker, 0) == 0)
      kept.push_back(entry.path().string());
  std::sort(kept.begin(), kept.end());
  return kept;
}

// The copies kept beside `file`, by their contents.
std::vector<std::string> kept_copies(const temp_folder& folder, const std::string& file) {
  std::vector<std::string> kept;
  for (const std::string& path : kept_paths(folder, file)) kept.push_back(read_whole_file(path).value_or("?"));
  std::sort(kept.begin(), kept.end());
  return kept;
}

// Puts the file's times back to what they were, as a tool that keeps times does.
void set_times(const std::string& path, const struct stat& before) {
  timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A replacement that fails after the edited file was kept (a full disk) is tried again later: the same hand
// edit is kept once, and a later edit gets a copy of its own. The edits are saved as editors that write a
// new file do.
TEST(hand_edit_guard, a_hand_edit_is_kept_once_however_often_its_replacement_is_tried) {
  temp_folder folder;
  const std::string path = folder.file("pl_room.conf");
  ASSERT_TRUE(write_text_file(path, "motd=server\n"));
  hand_edit_guard guard;
  guard.note(path, "motd=server\n");
  EXPECT_TRUE(guard.keep_if_edited(path, "stop the server to edit"));
  EXPECT_TRUE(kept_copies(folder, "pl_room.conf").empty());

  ASSERT_TRUE(write_file_atomic(path, "motd=by hand, a longer line\n"));
  EXPECT_TRUE(guard.keep_if_edited(path, "stop the server to edit"));
  // The replacement failed: the file still holds the hand edit when it is tried again.
  EXPECT_TRUE(guard.keep_if_edited(path, "stop the server to edit"));
  EXPECT_EQ(kept_copies(folder, "pl_room.conf"), std::vector<std::string>{"motd=by hand, a longer line\n"});

  ASSERT_TRUE(write_file_atomic(path, "motd=by hand again\n"));
  EXPECT_TRUE(guard.keep_if_edited(path, "stop the server to edit"));
  EXPECT_EQ(kept_copies(folder, "pl_room.conf"),
            (std::vector<std::string>{"motd=by hand again\n", "motd=by hand, a longer line\n"}));
}

// Hand edits that leave the file's size and time as the server's write left them, or that widen its mode:
// each is kept, and the copy is readable by this account alone, as the file that replaces it is when it
// holds a password.
TEST(hand_edit_guard, keeps_every_edit_of_the_text_in_a_copy_only_this_account_may_read) {
  const std::string server_text = "logon_password=server's\nmotd=server\n";
  struct edit_case {
    const char* name;
    mode_t mode;  // of the edited file
    std::string edited;
    bool in_place_with_time_put_back;
  };
  const std::vector<edit_case> cases = {
      {"saved at 0644 by an editor", 0644, "logon_password=by hand\nmotd=server\n", false},
      {"same size, in place, its time put back", 0600, "logon_password=server's\nmotd=SERVER\n", true},
      {"same size, in place, its time put back, at 0666", 0666, "logon_password=server's\nmotd=s3rver\n", true},
  };
  for (const edit_case& c : cases) {
    SCOPED_TRACE(c.name);
    temp_folder folder;
    const std::string path = folder.file("pl_room.conf");
    ASSERT_TRUE(write_file_atomic(path, server_text));
    hand_edit_guard guard;
    guard.note(path, server_text);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    if (c.in_place_with_time_put_back) {
      ASSERT_EQ(c.edited.size(), server_text.size());
      int fd = ::open(path.c_str(), O_WRONLY);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::pwrite(fd, c.edited.data(), c.edited.size(), 0), static_cast<ssize_t>(c.edited.size()));
      ::close(fd);
      set_times(path, before);
    } else {
      ASSERT_TRUE(write_file_atomic(path, c.edited, c.mode));
    }
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    EXPECT_TRUE(guard.keep_if_edited(path, "stop the server to edit"));
    const std::vector<std::string> kept = kept_paths(folder, "pl_room.conf");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(file_bytes(kept[0]), c.edited);
    EXPECT_EQ(file_mode(kept[0]), 0600);
    // The edited file itself is left as it was until the caller replaces it.
    EXPECT_EQ(file_mode(path), static_cast<int>(c.mode));
  }
}

}  // namespace
}  // namespace pls
