/*
 * Runs the pop and push functions against a hand-built stack that allocates its entries the same
 * way the plug-in does, so either side can free what the other made. Each test saves the address
 * of its own stack's head first, and the fixture clears that saved state afterwards.
 */
#include "migrate/plugin_stack.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace pls {

namespace {

// A stack as the installer builds it.
class installer_stack {
 public:
  explicit installer_stack(int size) : size_(size) {}
  // Frees what is left, including entries added by pushstring; popped ones are already unlinked
  // and freed.
  ~installer_stack() {
    while (head != nullptr) {
      plugin_stack_entry* next = head->next;
      std::free(head);
      head = next;
    }
  }
  void push(const std::string& text) {
    auto* e = static_cast<plugin_stack_entry*>(std::calloc(1, sizeof(plugin_stack_entry) + size_));
    // strncpy may leave out the terminator, but calloc has zeroed the last place.
    std::strncpy(e->text, text.c_str(), size_ - 1);
    e->next = head;
    head = e;
  }
  int depth() const {
    int n = 0;
    for (auto* e = head; e; e = e->next) ++n;
    return n;
  }
  plugin_stack_entry* head = nullptr;

 private:
  int size_;
};

class plugin_stack_test : public ::testing::Test {
 protected:
  // The saved state outlives the test, while the head it points to is a local of the test body.
  void TearDown() override { save_plugin_state(0, nullptr, nullptr); }
};

TEST_F(plugin_stack_test, pops_top_first_and_empty_stack_leaves_buffer_unchanged) {
  installer_stack stack(1024);
  stack.push("second");
  stack.push("first");
  save_plugin_state(1024, nullptr, &stack.head);
  std::string out;
  EXPECT_EQ(0, popstring(out));
  EXPECT_EQ("first", out);
  EXPECT_EQ(0, popstring(out));
  EXPECT_EQ("second", out);
  EXPECT_EQ(1, popstring(out));
  EXPECT_EQ("second", out);
  EXPECT_EQ("", pop_argument());
}

TEST_F(plugin_stack_test, nothing_saved_means_no_stack) {
  save_plugin_state(1024, nullptr, nullptr);
  std::string out = "kept";
  EXPECT_EQ(1, popstring(out));
  EXPECT_EQ("kept", out);
  pushstring("ignored");  // must not crash
}

TEST_F(plugin_stack_test, push_cuts_to_string_size_and_links_above_top) {
  installer_stack stack(8);
  stack.push("below");
  save_plugin_state(8, nullptr, &stack.head);
  pushstring("0123456789");
  ASSERT_EQ(2, stack.depth());
  EXPECT_STREQ("0123456", stack.head->text);
  EXPECT_STREQ("below", stack.head->next->text);
}

TEST_F(plugin_stack_test, long_argument_is_cut_to_buffer_size) {
  const int size = 4096;
  installer_stack stack(size);
  // 3000 characters fit the string size of 4096, so the cut to 1023 comes from the argument buffer
  // alone.
  stack.push(std::string(3000, 'x'));
  save_plugin_state(size, nullptr, &stack.head);
  EXPECT_EQ(plugin_argument_size - 1, pop_argument().size());
}

}  // namespace

}  // namespace pls
