#pragma once
#include "server/web_admin/admin_form_handler.h"

namespace pls {

class server_manager;

// Form posts of the room settings page: "Update" (the parameters named in "UpdatedParams" from the
// form's fields of the same names; an on/off parameter without a field, an unticked checkbox, becomes
// "off") and "RestoreDefaults" ("RestoredParams": "*" or names). The schema decides what a room
// administrator may change; the control server applies it. Work thread only.
class config_handler : public admin_form_handler {
 public:
  config_handler(pls_control* control, server_manager* rooms);
  int32_t kind() const override { return HANDLER_CONFIG; }
};

}  // namespace pls
