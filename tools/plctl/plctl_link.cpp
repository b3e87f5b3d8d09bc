// plctl link: which server holds the local console link, without a session.
#include "server/console_link/link_holder.h"
#include "tools/plctl/plctl.h"

namespace pls {

int show_link_holder(const std::vector<std::string>& args, FILE* out, FILE* err) {
  if (args.size() != 1) {
    std::fprintf(err, "plctl: usage: plctl link\n");
    return 1;
  }
  link_holder holder;
  if (!find_link_holder(holder)) {
    std::fprintf(err, "plctl: %s\n", no_link_holder_text().c_str());
    return 4;
  }
  std::fprintf(out, "pid=%lld\nport=%u\nprofile=%s\nservice=%s\n", static_cast<long long>(holder.pid), holder.port,
               holder.profile.c_str(), holder.service ? "yes" : "no");
  return 0;
}

std::string no_link_holder_text() {
  // Two servers of one account hold links of their own only under different names: scripts/run names the
  // one it gave its server.
  return "no server holds the local console link (" + link_namespace_text() +
         "): is it running? A server may hold the link of another PLS_IPC_NAMESPACE: scripts/run prints its "
         "server's on its \"local console link\" line";
}

std::string reached_local_server_line() {
  link_holder holder;
  if (!find_link_holder(holder)) return std::string();
  return "plctl: reached " + describe_link_holder(holder) + " over the local link (" + link_namespace_text() + ")";
}

std::string local_profile_folder() {
  link_holder holder;
  return find_link_holder(holder) ? holder.profile : std::string();
}

}  // namespace pls
