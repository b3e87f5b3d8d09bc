/*
 * Returns the numbers this translation unit registered for itself, for comparison with another
 * unit's copies.
 */
#include "console/shell/registered_messages_testutil.h"

#include "console/shell/registered_messages.h"

namespace pls {

unsigned other_unit_network_message() { return WM_NETWORK_MESSAGE_TREADSWITCH; }
unsigned other_unit_media_message() { return WM_MEDIA_MESSAGE_TREADSWITCH; }

}  // namespace pls
