/*
 * Stores values under integer keys and converts whole bags to bytes and back. The byte form is a
 * four-byte code, then for each value a four-byte key, a four-byte length and the bytes. A value
 * holds either plain bytes or a shared nested bag, which is turned into bytes only when someone
 * needs them. The typed getters read through those bytes, so a nested bag behaves like its
 * serialized form, and a number of the wrong width reads as zero.
 */
#include "console/shell/param_bag.h"

#include <array>
#include <bit>
#include <cstring>
#include <mutex>
#include <utility>

#include "console/gui/base/text_codec.h"

namespace pls {

// The bag's bytes are little-endian, which is the host's own order on every platform we build for; the
// values are copied as they lie in memory.
static_assert(std::endian::native == std::endian::little, "parameter bags store host-order numbers");

// The bag as its bytes would read back: values without bytes are not written, so they are not kept.
struct CParamValue::nested_bag {
  explicit nested_bag(CParamBag source) : bag(std::move(source)) {
    // One level is enough: bags nested deeper were pruned when their own values were built.
    for (auto it = bag.values_.begin(); it != bag.values_.end();)
      it = !it->second.nested_ && it->second.bytes_.empty() ? bag.values_.erase(it) : std::next(it);
  }
  CParamBag bag;
  // Copies of a value share this object, so the flag lets the bytes be written once even when
  // several threads ask together.
  mutable std::once_flag written;
  mutable std::string bytes;
};

CParamValue::CParamValue(int key, uint8_t value) : CParamValue(key, &value, sizeof value) {}
CParamValue::CParamValue(int key, int16_t value) : CParamValue(key, &value, sizeof value) {}
CParamValue::CParamValue(int key, uint16_t value) : CParamValue(key, &value, sizeof value) {}
CParamValue::CParamValue(int key, int32_t value) : CParamValue(key, &value, sizeof value) {}
CParamValue::CParamValue(int key, uint32_t value) : CParamValue(key, &value, sizeof value) {}
CParamValue::CParamValue(int key, int64_t value) : CParamValue(key, &value, sizeof value) {}
CParamValue::CParamValue(int key, point32 value) : key_(key) {
  const int32_t parts[2] = {value.x, value.y};
  bytes_.assign(reinterpret_cast<const char*>(parts), sizeof parts);
}
CParamValue::CParamValue(int key, const rect32& value) : key_(key) {
  const int32_t parts[4] = {value.left, value.top, value.right, value.bottom};
  bytes_.assign(reinterpret_cast<const char*>(parts), sizeof parts);
}
CParamValue::CParamValue(int key, const std::string& bytes) : key_(key), bytes_(bytes) {}
CParamValue::CParamValue(int key, const std::wstring& text) : key_(key), bytes_(utf8_from_wide_until_nul(text)) {}
CParamValue::CParamValue(int key, const CParamBag& bag) : key_(key), nested_(std::make_shared<nested_bag>(bag)) {}
CParamValue::CParamValue(int key, CParamBag&& bag) : key_(key), nested_(std::make_shared<nested_bag>(std::move(bag))) {}

// The cached bytes rely on the nested bag staying unchanged after construction. The reference is
// good only while some value still holds that bag.
const std::string& CParamValue::nested_bytes() const {
  std::call_once(nested_->written, [this] { nested_->bag.AppendTo(nested_->bytes); });
  return nested_->bytes;
}

// Writes a nested bag straight into `out` and leaves the cache alone, so serializing keeps no
// second copy of it.
void CParamValue::AppendBytes(std::string& out) const {
  if (nested_)
    nested_->bag.AppendTo(out);
  else
    out += bytes_;
}

// Numbers are read only from values of their exact width: writing out a large nested bag to learn that it
// is not one would copy all of it.
size_t CParamValue::WrittenLengthUpTo(const CParamBag& bag, size_t cap) {
  // Counts 4 bytes for the code and 8 for each key and length. A bag with one int32_t comes to 4 +
  // 8 + 4 = 16, the width of a rect32. The result is exact only up to `cap`; beyond it, it just
  // says "too long".
  size_t length = 4;
  for (const auto& [key, value] : bag.values_) {
    if (!value.nested_ && value.bytes_.empty()) continue;
    length += 8;
    // This check also keeps `cap - length` below from wrapping around.
    if (length > cap) return length;
    length += value.nested_ ? WrittenLengthUpTo(value.nested_->bag, cap - length) : value.bytes_.size();
    if (length > cap) return length;
  }
  return length;
}

template <class T>
T CParamValue::read_exact() const {
  T value{};
  if (nested_ && WrittenLengthUpTo(nested_->bag, sizeof(T)) != sizeof(T)) return value;
  const std::string& b = bytes();
  if (b.size() == sizeof(T)) std::memcpy(&value, b.data(), sizeof(T));
  return value;
}

uint8_t CParamValue::GetByte() const { return read_exact<uint8_t>(); }
int16_t CParamValue::GetShort() const { return read_exact<int16_t>(); }
int32_t CParamValue::GetInt() const { return read_exact<int32_t>(); }
uint32_t CParamValue::GetUInt() const { return read_exact<uint32_t>(); }
int64_t CParamValue::GetInt64() const { return read_exact<int64_t>(); }

point32 CParamValue::GetPoint() const {
  const auto parts = read_exact<std::array<int32_t, 2>>();
  return {parts[0], parts[1]};
}

rect32 CParamValue::GetRect() const {
  const auto parts = read_exact<std::array<int32_t, 4>>();
  return {parts[0], parts[1], parts[2], parts[3]};
}

std::wstring CParamValue::GetWString() const { return wide_from_utf8_or_cp1252(bytes()); }

CParamBag CParamValue::GetBag() const {
  if (nested_) return nested_->bag;
  CParamBag bag;
  bag.Parse(bytes_);
  return bag;
}

// The result refers either to the nested bag or to `scratch`, so both the value and `scratch` must
// outlive its use.
const CParamBag& CParamValue::ReadBag(CParamBag& scratch) const {
  if (nested_) return nested_->bag;
  // A failed Parse leaves the code as it was, so an old one in `scratch` would otherwise survive.
  scratch = CParamBag();
  scratch.Parse(bytes_);
  return scratch;
}

// Add keeps the value already under the key, while Set replaces it.
void CParamBag::Add(const CParamValue& value) { values_.emplace(value.GetKey(), value); }

void CParamBag::Set(const CParamValue& value) { values_.insert_or_assign(value.GetKey(), value); }

CParamValue CParamBag::Get(int key) const {
  const auto it = values_.find(key);
  return it == values_.end() ? CParamValue() : it->second;
}

size_t CParamBag::Remove(int key) { return values_.erase(key); }

namespace {

void put_u32(std::string& out, uint32_t value) { out.append(reinterpret_cast<const char*>(&value), sizeof value); }

uint32_t get_u32(const char* at) {
  uint32_t value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

}  // namespace

std::string CParamBag::Serialize() const {
  std::string out;
  AppendTo(out);
  return out;
}

void CParamBag::AppendTo(std::string& out) const {
  put_u32(out, static_cast<uint32_t>(code_));
  for (const auto& [key, value] : values_) {
    // A nested bag is never empty (it has its code); its length is known once it is written.
    if (!value.nested_ && value.bytes_.empty()) continue;
    put_u32(out, static_cast<uint32_t>(key));
    // An offset, not a pointer, because appending the value may move the string's buffer. An
    // int32_t under key 1 becomes 1, 4 and its four bytes, with the 4 filled in last.
    const size_t length_at = out.size();
    put_u32(out, 0);
    value.AppendBytes(out);
    const auto length = static_cast<uint32_t>(out.size() - length_at - sizeof(uint32_t));
    std::memcpy(out.data() + length_at, &length, sizeof length);
  }
}

// False means there was not even a code; the values are gone by then but the old code stays. A
// broken entry ends the reading, yet the entries before it are kept and the result is true. Of
// duplicate keys the first wins, through Add.
bool CParamBag::Parse(const char* bytes, size_t size) {
  values_.clear();
  if (bytes == nullptr || size < 4) return false;
  code_ = static_cast<int32_t>(get_u32(bytes));
  size_t pos = 4;
  while (size - pos >= 4) {
    const int32_t key = static_cast<int32_t>(get_u32(bytes + pos));
    pos += 4;
    if (size - pos < 4) break;
    const uint32_t length = get_u32(bytes + pos);
    pos += 4;
    // Comparing with the bytes left, not adding `length` to `pos`, avoids overflow. Zero ends the
    // reading too; AppendTo never writes such an entry.
    if (length == 0 || length > size - pos) break;
    Add(CParamValue(key, std::string(bytes + pos, length)));
    pos += length;
  }
  return true;
}

}  // namespace pls
