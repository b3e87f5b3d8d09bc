#pragma once
// Posting a message whose lParam points at heap memory the message carries (a name, a copy of a removed
// entry). A plain PostMessageW leaks such memory whenever the message never arrives: the window is
// destroyed first, the post fails, or the thread's queue ends. Here the layer owns the payload until the
// message is handed to the window procedure, and frees it itself whenever that never happens.
#include <memory>

#include "console/gui/window/win_window.h"

namespace pls::gui {

// Frees one payload; called at most once per post.
using payload_free = void (*)(void* payload);

// What happens to the payload once the window procedure has handled the message.
enum class payload_after_dispatch {
  layer_frees,    // the receiver reads it while handling; the layer frees it afterwards
  receiver_owns,  // the receiver takes it over and frees it itself
};

// Posts `message` with lParam = `payload`. The layer frees the payload with `free_payload` when the post
// fails (no such window), when the window is destroyed with the message still queued or taken from the
// queue but not yet dispatched, when the thread's queue ends, and, for a message a loop took and never
// dispatched, once 256 newer payload messages were taken after it. A null payload is posted as lParam 0.
// Any thread.
BOOL post_with_payload(HWND hwnd, UINT message, WPARAM wParam, void* payload, payload_free free_payload,
                       payload_after_dispatch after);

// Payloads posted on any thread that the layer has neither freed nor handed to their receiver yet; tests
// read it to see that undelivered payloads are freed.
size_t payloads_held();

// The typed form: T is freed with delete (delete[] for an array type).
template <class T>
BOOL post_owned(HWND hwnd, UINT message, WPARAM wParam, std::unique_ptr<T> payload, payload_after_dispatch after) {
  using element = std::remove_extent_t<T>;
  payload_free f = [](void* p) {
    if constexpr (std::is_array_v<T>)
      delete[] static_cast<element*>(p);
    else
      delete static_cast<element*>(p);
  };
  return post_with_payload(hwnd, message, wParam, payload.release(), f, after);
}

}  // namespace pls::gui
