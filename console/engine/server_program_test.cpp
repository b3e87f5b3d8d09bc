#include "console/engine/server_program.h"

#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/testutil.h"

namespace pls {
namespace {

// The console sits in <root>/build/console/app/; a server program may lie beside it, in the build tree's
// server folder, in one of two PATH folders, or be something that is no program.
class server_program_test : public ::testing::Test {
 protected:
  std::string root() const { return folder_.path(); }
  std::string console_folder() const { return root() + "build/console/app/"; }
  std::string beside() const { return console_folder() + "plserver"; }
  std::string built() const { return root() + "build/server/main/plserver"; }
  std::string on_path(int n) const { return root() + "bin" + std::to_string(n) + "/plserver"; }

  void make(const std::string& path, mode_t mode = 0755) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(write_text_file(path, "#!/bin/sh\n"));
    ::chmod(path.c_str(), mode);
  }
  std::string path_list() const { return "/nonexistent:" + root() + "bin1:" + root() + "bin2"; }

  temp_folder folder_;
};

TEST_F(server_program_test, the_first_place_holding_the_program_wins) {
  std::filesystem::create_directories(console_folder());
  EXPECT_EQ(find_server_program(console_folder(), path_list().c_str()), "") << "none anywhere";
  EXPECT_EQ(find_server_program(console_folder(), nullptr), "");

  make(on_path(2));
  EXPECT_EQ(find_server_program(console_folder(), path_list().c_str()), on_path(2));
  make(on_path(1));
  EXPECT_EQ(find_server_program(console_folder(), path_list().c_str()), on_path(1)) << "PATH in its order";
  make(built());
  EXPECT_EQ(find_server_program(console_folder(), path_list().c_str()), built());
  make(beside());
  EXPECT_EQ(find_server_program(console_folder(), path_list().c_str()), beside());
}

TEST_F(server_program_test, what_cannot_be_run_is_passed_over) {
  std::filesystem::create_directories(console_folder());
  make(on_path(2));
  // A file that may not be executed, and a folder of the program's name.
  make(beside(), 0644);
  std::filesystem::create_directories(built());
  make(on_path(1), 0600);
  EXPECT_EQ(find_server_program(console_folder(), path_list().c_str()), on_path(2));
}

TEST_F(server_program_test, relative_and_empty_path_entries_are_not_searched) {
  std::filesystem::create_directories(console_folder());
  const std::string work = root() + "work/";
  make(work + "plserver");
  make(work + "rel/plserver");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(work);
  // Each would name a program of the working folder, which nobody chose to run.
  for (const char* list : {"rel", ".", ":", ""}) EXPECT_EQ(find_server_program(console_folder(), list), "") << list;
  std::filesystem::current_path(before);
}

}  // namespace
}  // namespace pls
