#include "console/shell/param_bag.h"

#include <array>
#include <bit>
#include <cstring>

#include "console/shell/wide_text.h"

namespace pls {

// The bag's bytes are little-endian, which is the host's own order on every platform we build for; the
// values are copied as they lie in memory.
static_assert(std::endian::native == std::endian::little, "parameter bags store host-order numbers");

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
CParamValue::CParamValue(int key, const std::wstring& text) : key_(key), bytes_(WideToUtf8(text)) {}

template <class T>
T CParamValue::read_exact() const {
  T value{};
  if (bytes_.size() == sizeof(T)) std::memcpy(&value, bytes_.data(), sizeof(T));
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

std::wstring CParamValue::GetWString() const { return Utf8ToWide(bytes_); }

CParamBag CParamValue::GetBag() const {
  CParamBag bag;
  bag.Parse(bytes_);
  return bag;
}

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
  put_u32(out, static_cast<uint32_t>(code_));
  for (const auto& [key, value] : values_) {
    if (value.GetLength() == 0) continue;
    put_u32(out, static_cast<uint32_t>(key));
    put_u32(out, static_cast<uint32_t>(value.GetLength()));
    out += value.GetBytes();
  }
  return out;
}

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
    if (length == 0 || length > size - pos) break;
    Add(CParamValue(key, std::string(bytes + pos, length)));
    pos += length;
  }
  return true;
}

}  // namespace pls
