#include "migrate/install_log.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/atomic_file.h"
#include "platform/testutil.h"

namespace pls {
namespace {

// The installer's log lies in the data folder: a line goes to a file of this account that only it may
// write, never through a link or into a file another account put there or may write.
TEST(install_log, appends_only_to_a_file_of_this_account_alone) {
  struct row {
    const char* what;
    std::function<bool(const std::string& log, const std::string& elsewhere)> plant;
    bool appended;
  } rows[] = {
      {"ours at 0600", [](const std::string& l, const std::string&) { return write_text_file(l, "before\n"); }, true},
      {"ours at 0666",
       [](const std::string& l, const std::string&) {
         return write_text_file(l, "before\n") && ::chmod(l.c_str(), 0666) == 0;
       },
       false},
      {"a link",
       [](const std::string& l, const std::string& e) {
         return write_text_file(e, "before\n") && ::symlink(e.c_str(), l.c_str()) == 0;
       },
       false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    temp_folder data;
    const std::string log = data.file(install_log_name);
    const std::string elsewhere = data.file("elsewhere");
    ASSERT_TRUE(r.plant(log, elsewhere));
    install_log(data.path(), "room Lobby migrated");
    const std::string text = file_bytes(r.appended ? log : (is_symbolic_link(log) ? elsewhere : log));
    if (r.appended) {
      EXPECT_NE(text.find("before\n"), std::string::npos);
      EXPECT_NE(text.find(" room Lobby migrated\n"), std::string::npos) << text;
    } else {
      EXPECT_EQ(text, "before\n");
    }
  }
}

}  // namespace
}  // namespace pls
