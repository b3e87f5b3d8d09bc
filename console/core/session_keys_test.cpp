/*
 * Compares the key builder with a table of literal keys, so a changed prefix or separator fails
 * here, and then checks the prefixing function on its own.
 */
#include "console/core/session_keys.h"

#include <gtest/gtest.h>

namespace pls {
namespace {

TEST(session_keys, each_kind_has_its_saved_name) {
  struct row {
    int32_t kind;
    const char* address;
    uint16_t port;
    const char* key;
  };
  const row rows[] = {
      {2, "ignored", 1, "$_lfc_$"},
      {3, "chat.example", 6005, "$_rfc_chat.example:6005"},
      {3, "10.0.0.1", 65535, "$_rfc_10.0.0.1:65535"},  // the port is unsigned
      {3, "", 0, "$_rfc_:0"},
      {4, "chat.example", 6005, ""},  // remote rooms go by their room name
      {0, "", 0, ""},
      {-1, "x", 1, ""},
  };
  for (const row& r : rows) EXPECT_EQ(MakeSessionKey(r.kind, r.address, r.port), r.key) << r.kind << r.address;
}

TEST(session_keys, a_remote_servers_name_gets_the_prefix) {
  EXPECT_EQ(RemoteSessionName("h:6005"), "$_rfc_h:6005");
  // substr(6) drops the six characters of "$_rfc_" and leaves "h:6005"; prefixing that again must
  // rebuild the whole key.
  EXPECT_EQ(RemoteSessionName(MakeSessionKey(3, "h", 6005).substr(6)), MakeSessionKey(3, "h", 6005));
}

}  // namespace
}  // namespace pls
