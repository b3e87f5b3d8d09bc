/*
 * Checks that a message name gives one number wherever it is registered: in two translation units,
 * in another letter case, and from eight threads at once.
 */
#include "console/shell/registered_messages.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "console/shell/registered_messages_testutil.h"

namespace pls {
namespace {

TEST(RegisteredMessages, separate_units_hold_equal_numbers) {
  EXPECT_GE(WM_NETWORK_MESSAGE_TREADSWITCH, registered_message_first);
  EXPECT_NE(WM_NETWORK_MESSAGE_TREADSWITCH, WM_MEDIA_MESSAGE_TREADSWITCH);
  EXPECT_EQ(other_unit_network_message(), WM_NETWORK_MESSAGE_TREADSWITCH);
  EXPECT_EQ(other_unit_media_message(), WM_MEDIA_MESSAGE_TREADSWITCH);
  EXPECT_EQ(register_window_message(L"wm_network_message_treadswitch"), WM_NETWORK_MESSAGE_TREADSWITCH);
  EXPECT_EQ(register_window_message(L""), 0u);
}

TEST(RegisteredMessages, threads_registering_one_new_name_agree) {
  // Sized before any thread starts, so no element moves and each thread writes its own slot
  // without a lock.
  std::vector<unsigned> seen(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = register_window_message(L"PLS_TEST_MESSAGE_RACE"); });
  // All threads must have finished before their slots are read.
  for (auto& t : threads) t.join();
  for (unsigned n : seen) EXPECT_EQ(n, seen[0]);
  EXPECT_NE(seen[0], WM_NETWORK_MESSAGE_TREADSWITCH);
  EXPECT_NE(seen[0], WM_MEDIA_MESSAGE_TREADSWITCH);
}

}  // namespace
}  // namespace pls
