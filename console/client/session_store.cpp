/*
 * Turns a list of serialized sessions into the bytes of a store file and back, without touching a
 * file itself. Sealing serializes the records into a packet, appends the digest of that text and
 * enciphers both; opening undoes this in reverse and checks the digest before it parses anything.
 * The context has to go through set_up_store_cipher first. Both directions clear their output
 * before any step can fail.
 */
#include "console/client/session_store.h"

#include <algorithm>
#include <iterator>

#include "console/client/store_key.h"
#include "engine/packet.h"

namespace pls {

namespace {
constexpr const char* cipher_name = "bf-ecb";
constexpr const char* digest_name = "sha1";
constexpr int32_t field_count = 1;
constexpr int32_t field_first_session = 2;
}  // namespace

bool set_up_store_cipher(crypto_context& cipher, const char* key_text) {
  uint8_t key[store_key_size];
  store_key_builder(key_text, key);
  return cipher.set_cipher(cipher_name, key, store_key_size) && cipher.set_digest(digest_name);
}

int32_t open_store(crypto_context& cipher, const std::string& file, std::vector<std::string>& records) {
  records.clear();
  // What seal_store writes when no session is saved: it reads back as no session.
  if (file.empty()) return store_loaded;
  std::string plain;
  if (!cipher.decrypt(file, plain)) return store_not_deciphered;
  const uint32_t digest_size = cipher.digest_size();
  // With SHA-1's 20 bytes at least 21 bytes of plain text are needed, so the subtraction below
  // cannot wrap.
  if (digest_size == 0 || plain.size() <= digest_size) return store_not_deciphered;
  const size_t body = plain.size() - digest_size;
  if (!cipher.verify_digest(plain.data(), static_cast<uint32_t>(body), plain.data() + body, digest_size))
    return store_not_deciphered;
  plain.resize(body);
  packet container;
  if (!container.parse(plain)) return store_not_found;
  const int64_t present = std::distance(container.fields.lower_bound(field_first_session), container.fields.end());
  // A stated count of 0xFFFFFFFF with one record present gives min(4294967295, 1) = 1 turn of the
  // loop.
  const int64_t count = std::min<int64_t>(container.get_field(field_count).get_u32(), present);
  for (int64_t i = 0; i < count; ++i)
    records.push_back(container.get_field(static_cast<int32_t>(field_first_session + i)).value);
  return store_loaded;
}

int32_t seal_store(crypto_context& cipher, const std::vector<std::string>& records, std::string& file) {
  file.clear();
  // Comes before the test for an empty list, so a context without a cipher reports failure even
  // when there is nothing to encipher.
  if (cipher.block_size() == 0 || cipher.digest_size() == 0) return store_not_enciphered;
  if (records.empty()) return store_written;
  packet container;
  container.add(field_count, static_cast<uint32_t>(records.size()));
  int32_t index = field_first_session;
  for (const std::string& record : records) container.add(index++, record);
  std::string plain = container.serialize();
  std::string digest;
  if (!cipher.digest(plain, digest)) return store_not_enciphered;
  plain += digest;
  return cipher.encrypt(plain, file) ? store_written : store_not_enciphered;
}

}  // namespace pls
