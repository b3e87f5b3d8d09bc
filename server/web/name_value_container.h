#pragma once
#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pls {

// An ordered map of unique names to values; header fields and form fields use it with the byte-wise,
// case-sensitive order, so "Host" and "host" are two names. Not thread-safe: each owner uses it from
// one thread.
template <class Less = std::less<std::string>>
class name_value_container {
 public:
  using pairs = std::vector<std::pair<std::string, std::string>>;

  virtual ~name_value_container() = default;

  virtual bool exists(const std::string& name) const { return fields_.count(name) != 0; }
  // Empty when absent.
  virtual std::string get(const std::string& name) const {
    auto it = fields_.find(name);
    return it == fields_.end() ? std::string() : it->second;
  }
  // Replaces `out` with every field in name order.
  virtual void list(pairs& out) const { out.assign(fields_.begin(), fields_.end()); }
  virtual bool set(const std::string& name, const std::string& value) {
    fields_[name] = value;
    return true;
  }
  virtual bool remove(const std::string& name) { return fields_.erase(name) != 0; }
  virtual size_t count() const { return fields_.size(); }
  virtual void clear() { fields_.clear(); }

 protected:
  std::map<std::string, std::string, Less> fields_;
};

// A container that keeps its text form cached until a field changes.
class cached_fields : public name_value_container<> {
 public:
  bool set(const std::string& name, const std::string& value) override {
    name_value_container::set(name, value);
    valid_ = false;
    return true;
  }
  bool remove(const std::string& name) override {
    if (!name_value_container::remove(name)) return false;
    valid_ = false;
    return true;
  }
  void clear() override {
    name_value_container::clear();
    text_.clear();
    valid_ = true;
  }

 protected:
  // The cached text, rebuilt by `build` when a change made it stale.
  template <class Build>
  const std::string& cached(Build build) const {
    if (!valid_) {
      text_ = build();
      valid_ = true;
    }
    return text_;
  }
  void invalidate() { valid_ = false; }

 private:
  mutable std::string text_;
  mutable bool valid_ = true;
};

// Header fields of one HTTP message; write() gives "Name: value\r\n" per field in name order.
class header_fields : public cached_fields {
 public:
  const std::string& write() const;
  void mark_parsed() { invalidate(); }
};

}  // namespace pls
