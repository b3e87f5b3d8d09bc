#pragma once
// The value type that every console message, answer, notification and window description travels in:
// typed values under integer keys plus a code, turned into bytes and back so that a bag can ride inside
// another bag or cross to another thread. Plain values: one thread uses a bag at a time.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace pls {

// A point or size as the bag stores it: x then y.
struct point32 {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const point32&) const = default;
};

// A rectangle as the bag stores it: left, top, right, bottom.
struct rect32 {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool operator==(const rect32&) const = default;
};

class CParamBag;

// One value: a key and raw bytes. It carries no type tag: its length is its type (1 a byte, 2 a 16-bit
// value, 4 a 32-bit value or a window handle, 8 a 64-bit value or a point, 16 a rectangle, anything for a
// text or a nested bag), and the reader chooses the interpretation. Numbers are little-endian.
// A bag nested with the bag constructor is kept as a bag: reading it back needs no parsing, and its bytes
// are written out only when someone asks for them. Every reader sees what the bytes would have given.
class CParamValue {
 public:
  // A missing value: key -1, no bytes.
  CParamValue() = default;
  CParamValue(int key, uint8_t value);
  CParamValue(int key, int16_t value);
  CParamValue(int key, uint16_t value);
  CParamValue(int key, int32_t value);
  CParamValue(int key, uint32_t value);
  CParamValue(int key, int64_t value);
  CParamValue(int key, point32 value);
  CParamValue(int key, const rect32& value);
  // The bytes as they are (also how a serialized bag is nested).
  CParamValue(int key, const std::string& bytes);
  CParamValue(int key, const char* bytes) : CParamValue(key, std::string(bytes ? bytes : "")) {}
  // The UTF-8 form (utf8_from_wide_until_nul).
  CParamValue(int key, const std::wstring& text);
  CParamValue(int key, const wchar_t* text) : CParamValue(key, std::wstring(text ? text : L"")) {}
  // A nested bag: the same as CParamValue(key, bag.Serialize()) to every reader.
  CParamValue(int key, const CParamBag& bag);
  // The same, taking the bag over instead of copying it.
  CParamValue(int key, CParamBag&& bag);

  int GetKey() const { return key_; }
  // The same value under another key; a nested bag stays a bag (nothing is written out or copied).
  CParamValue WithKey(int key) const {
    CParamValue out(*this);
    out.key_ = key;
    return out;
  }
  const char* GetData() const { return bytes().data(); }
  size_t GetLength() const { return bytes().size(); }
  const std::string& GetBytes() const { return bytes(); }
  // GetLength() >= 4, the least a bag needs (its code), without writing out a nested bag's bytes: walks
  // over large descriptions ask it of every element.
  bool HasBagLength() const { return nested_ || bytes_.size() >= 4; }

  // Each gives the number when the value holds exactly its width of bytes, else 0.
  uint8_t GetByte() const;
  int16_t GetShort() const;
  int32_t GetInt() const;
  uint32_t GetUInt() const;
  int64_t GetInt64() const;
  // (0, 0) unless the value holds exactly 8 bytes.
  point32 GetPoint() const;
  // The empty rectangle unless the value holds exactly 16 bytes.
  rect32 GetRect() const;
  std::string GetString() const { return bytes(); }
  std::wstring GetWString() const;
  // The bytes parsed as a serialized bag; an empty bag of code -1 when they are too short.
  CParamBag GetBag() const;
  // The same without a copy: a nested bag itself, or the bytes parsed into `scratch`. For walks that only
  // read; valid while this value (or `scratch`) lives.
  const CParamBag& ReadBag(CParamBag& scratch) const;

  // The same key and the same bytes, however each was made.
  bool operator==(const CParamValue& other) const { return key_ == other.key_ && bytes() == other.bytes(); }

 private:
  friend class CParamBag;
  struct nested_bag;

  CParamValue(int key, const void* bytes, size_t size) : key_(key), bytes_(static_cast<const char*>(bytes), size) {}
  template <class T>
  T read_exact() const;
  // The length the bag's bytes would have, or any length past `cap` once it is known to be longer.
  static size_t WrittenLengthUpTo(const CParamBag& bag, size_t cap);
  const std::string& bytes() const { return nested_ ? nested_bytes() : bytes_; }
  const std::string& nested_bytes() const;
  // Appends the bytes without keeping them (a nested bag inside another is written as part of it).
  void AppendBytes(std::string& out) const;

  int key_ = -1;
  std::string bytes_;
  // Shared and never changed once made, so copies may go to other threads.
  std::shared_ptr<const nested_bag> nested_;
};

// A set of values with unique keys in ascending order, plus a code (-1 when the bag was made without one).
class CParamBag {
 public:
  CParamBag() = default;
  explicit CParamBag(int code) : code_(code) {}

  int GetCode() const { return code_; }
  void SetCode(int code) { code_ = code; }

  // Files the value under its key unless the key is present; the old value is kept.
  void Add(const CParamValue& value);
  // Replaces any value under the value's key.
  void Set(const CParamValue& value);
  // A copy; a missing key gives a value of key -1 with no bytes.
  CParamValue Get(int key) const;
  // The number of values erased (0 or 1).
  size_t Remove(int key);
  // Removes every value and keeps the code.
  void Clear() { values_.clear(); }
  size_t GetCount() const { return values_.size(); }
  const std::map<int, CParamValue>& Values() const { return values_; }

  // The code, then key, length and bytes of every value that has bytes, in key order; 32-bit
  // little-endian numbers, no count, no terminator.
  std::string Serialize() const;
  // Replaces the content by a serialized bag. False only when fewer than 4 bytes are given (the values are
  // gone and the code stays). A malformed record ends the reading and keeps what was read before it; a
  // repeated key keeps its first value.
  bool Parse(const std::string& bytes) { return Parse(bytes.data(), bytes.size()); }
  bool Parse(const char* bytes, size_t size);

  bool operator==(const CParamBag&) const = default;

 private:
  friend class CParamValue;
  void AppendTo(std::string& out) const;

  int code_ = -1;
  std::map<int, CParamValue> values_;
};

}  // namespace pls
