#include "server/main/placeholders/web_server_placeholder.h"

namespace pls {

pls_web_server::pls_web_server(const std::string& document_root, pls_control*, server_manager*)
    : placeholder_server(false), document_root_(document_root) {}

void pls_web_server::build_handlers() { start(); }

}  // namespace pls
