#pragma once
// A message loop's own steps for tests that drive one by hand: each message offered to the loop's filters,
// then translated and dispatched. Test thread only.
#include "console/gui/framework/message_loop.h"

namespace pls::testing {

// The loop's steps until the queue is empty (at most 10,000 messages, so a message that re-posts itself
// cannot hang a test).
void pump_loop(CMessageLoop& loop);
// A key pressed and released through the loop.
void press_key(CMessageLoop& loop, int vk);

}  // namespace pls::testing
