#pragma once
#include "server/web_admin/admin_form_handler.h"

namespace pls {

class server_manager;

// Form posts of the ban list page: "Add", "Update", "MoveRecord" and "Delete" of ban and allow rules;
// changes go through the control server. Work thread only.
class banlist_handler : public admin_form_handler {
 public:
  banlist_handler(pls_control* control, server_manager* rooms);
  int32_t kind() const override { return HANDLER_BANLIST; }
};

}  // namespace pls
