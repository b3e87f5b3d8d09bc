#pragma once
// Another translation unit's own copies of the registered message numbers, as a second module holds them.

namespace pls {

unsigned other_unit_network_message();
unsigned other_unit_media_message();

}  // namespace pls
