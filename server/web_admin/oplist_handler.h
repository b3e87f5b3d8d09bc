#pragma once
#include "server/web_admin/admin_form_handler.h"

namespace pls {

class server_manager;

// Form posts of the op list page: "Add" (Nick, Role), "Delete" (Nicks), "Update" (OldNick, Nick, Role);
// changes go through the control server. Work thread only.
class oplist_handler : public admin_form_handler {
 public:
  oplist_handler(pls_control* control, server_manager* rooms);
  int32_t kind() const override { return HANDLER_OPLIST; }
};

}  // namespace pls
