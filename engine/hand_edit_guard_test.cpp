#include "engine/hand_edit_guard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/testutil.h"

namespace pls {
namespace {

// The copies kept beside `file`, by their contents.
std::vector<std::string> kept_copies(const temp_folder& folder, const std::string& file) {
  std::vector<std::string> kept;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
    if (entry.path().filename().string().rfind(file + hand_edit_guard::copy_marker, 0) == 0)
      kept.push_back(read_whole_file(entry.path().string()).value_or("?"));
  std::sort(kept.begin(), kept.end());
  return kept;
}

// A replacement that fails after the edited file was kept (a full disk) is tried again later: the same hand
// edit is kept once, and a later edit gets a copy of its own. The edits are saved as editors that write a
// new file do: a copy is a second name of the version it keeps.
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

}  // namespace
}  // namespace pls
