// The main of every test binary. A folder's test files share one binary; CTest still names each test
// after its file, because discovery asks for one file's tests at a time with the filter "@source:STEM"
// (STEM: the file name without ".cpp"), which this main turns into that file's test names.
#include <string>

#include <gtest/gtest.h>

namespace {

std::string file_stem(const char* path) {
  std::string name = path ? path : "";
  if (auto slash = name.find_last_of('/'); slash != std::string::npos) name.erase(0, slash + 1);
  if (auto dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
  return name;
}

// The filter naming every test written in the file STEM; one that matches nothing when there is none.
std::string filter_of_file(const std::string& stem) {
  std::string filter;
  const testing::UnitTest& unit = *testing::UnitTest::GetInstance();
  for (int i = 0; i < unit.total_test_suite_count(); ++i) {
    const testing::TestSuite& suite = *unit.GetTestSuite(i);
    for (int j = 0; j < suite.total_test_count(); ++j) {
      const testing::TestInfo& test = *suite.GetTestInfo(j);
      if (file_stem(test.file()) != stem) continue;
      if (!filter.empty()) filter += ':';
      filter += std::string(test.test_suite_name()) + "." + test.name();
    }
  }
  return filter.empty() ? "-*" : filter;
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const std::string marker = "@source:";
  const std::string filter = GTEST_FLAG_GET(filter);
  if (filter.compare(0, marker.size(), marker) == 0)
    GTEST_FLAG_SET(filter, filter_of_file(filter.substr(marker.size())));
  return RUN_ALL_TESTS();
}
