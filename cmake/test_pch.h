// Precompiled once for every test file of the build: the test framework and the standard headers most test
// files use. Parsing the framework alone took most of a small test file's compile time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
