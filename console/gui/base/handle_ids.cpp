#include "console/gui/base/handle_ids.h"

#include <atomic>

namespace pls::gui {

uint32_t next_handle_id() {
  // Steps of 4 above the fixed ids keep handles clear of the marker values and of small resource ids.
  static std::atomic<uint32_t> next{primary_monitor_id + 4};
  return next.fetch_add(4) + 4;
}

}  // namespace pls::gui
