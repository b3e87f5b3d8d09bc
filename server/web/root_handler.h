#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "engine/utils.h"
#include "server/web/basic_authentication.h"
#include "server/web/resource_handler.h"

namespace pls {

// Root of the web server's tree: checks authentication and the request as a whole, removes transfer
// codings from the body, then offers the request to its children. Answers every request.
// Work thread only.
class root_handler : public resource_handler {
 public:
  // Results of decode_transfer_encoding.
  enum : int32_t { decode_done = 0, decode_failed = 1, decode_unknown = -1 };

  root_handler();

  bool handle(http_request& request, http_response& response, uint64_t cid) override;
  int32_t kind() const override { return HANDLER_ROOT; }

  // Replaces (and destroys) the authentication set before; null removes it.
  void set_authentication(std::unique_ptr<http_authentication> authentication);
  handlers_tree_node& children() { return children_; }

  // Applies the codings of "Transfer-Encoding" from the last to the first and removes the field.
  int32_t decode_transfer_encoding(http_request& request);
  // Joins the chunks of the body, copies the permitted trailer fields and sets "Content-Length".
  static bool decode_chunked_body(http_request& request);

 private:
  handlers_tree_node children_;
  std::unique_ptr<http_authentication> authentication_;
  std::map<std::string, std::function<bool(http_request&)>, nocase_compare> decoders_;
};

// Hands POST requests to its children (the administration handlers); a POST that none takes is sent
// back to its own page with 303. Work thread only.
class post_handler : public resource_handler {
 public:
  bool handle(http_request& request, http_response& response, uint64_t cid) override;
  int32_t kind() const override { return HANDLER_POST; }
  handlers_tree_node& children() { return children_; }

 private:
  handlers_tree_node children_;
};

}  // namespace pls
