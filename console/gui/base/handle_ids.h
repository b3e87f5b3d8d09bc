#pragma once
// Ids for every handle the GUI layer hands out (windows, drawing objects, hooks, cursors): one counter
// for all kinds, so a handle is never reused and never mistaken for another kind. Ids stay below 2^31
// so they survive a trip through a 4-byte message value; the small values that callers use as markers
// (HWND_BOTTOM is 1, HWND_TOPMOST is -1) are never handed out. Thread-safe.
#include <cstdint>

namespace pls::gui {

uint32_t next_handle_id();

// Ids of the objects that exist once and are never handed out by next_handle_id().
constexpr uint32_t desktop_window_id = 0x10000;
constexpr uint32_t primary_monitor_id = 0x10004;

template <typename Handle>
Handle handle_from_id(uint32_t id) {
  return reinterpret_cast<Handle>(static_cast<uintptr_t>(id));
}

template <typename Handle>
uint32_t id_from_handle(Handle h) {
  uintptr_t v = reinterpret_cast<uintptr_t>(h);
  return v > 0xFFFFFFFFu ? 0 : static_cast<uint32_t>(v);
}

}  // namespace pls::gui
