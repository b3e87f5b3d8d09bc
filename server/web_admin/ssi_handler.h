#pragma once
#include <cstdint>
#include <string>

#include "server/web/resource_handler.h"
#include "server/web_admin/ssi_processor.h"

namespace pls {

// Renders the templates ("shtml" files) of the document root for GET and HEAD, with the request's
// query fields and its room ("$ServerName", the Basic user name) as variables. A child of the static
// file handler; declines every other file. Work thread only.
class ssi_handler : public resource_handler {
 public:
  static constexpr uint64_t max_template_size = 2097152;

  ssi_handler(server_manager* rooms, const std::string& document_root);

  bool handle(http_request& request, http_response& response, uint64_t cid) override;
  int32_t kind() const override { return HANDLER_SSI; }

 private:
  std::string document_root_;
  ssi_processor processor_;
};

}  // namespace pls
