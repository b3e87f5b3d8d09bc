#pragma once
// The registered window descriptions of a skin: entries unique by control number and by name without
// regard to case. Owned by the skin manager; GUI thread only.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index/tag.hpp>
#include <boost/multi_index_container.hpp>

#include "console/shell/param_bag.h"

namespace pls {

struct CSkinDescriptionEntry {
  CSkinDescriptionEntry(int32_t id_, std::wstring name_, CParamBag bag_)
      : id(id_), name(std::move(name_)), bag(std::move(bag_)) {}
  int32_t id = 0;
  std::wstring name;  // lower-case
  CParamBag bag;
};

// Orders names as their ASCII lower-case forms.
struct IsLessNoCase {
  bool operator()(const std::wstring& a, const std::wstring& b) const;
};

class CSkinDescriptionRegistry {
  struct by_id {};
  struct by_name {};
  using container = boost::multi_index_container<
      CSkinDescriptionEntry,
      boost::multi_index::indexed_by<
          boost::multi_index::ordered_unique<
              boost::multi_index::tag<by_id>,
              boost::multi_index::member<CSkinDescriptionEntry, int32_t, &CSkinDescriptionEntry::id>>,
          boost::multi_index::ordered_unique<
              boost::multi_index::tag<by_name>,
              boost::multi_index::member<CSkinDescriptionEntry, std::wstring, &CSkinDescriptionEntry::name>,
              IsLessNoCase>>>;

 public:
  using const_iterator = container::index<by_id>::type::const_iterator;

  // Refused when an entry holds the id or the name; the position is then the entry in the way (the id
  // index asked first), and nothing changes.
  std::pair<const_iterator, bool> Insert(const CSkinDescriptionEntry& entry);
  const CSkinDescriptionEntry* FindByName(const std::wstring& name) const;
  const CSkinDescriptionEntry* FindById(int32_t id) const;
  size_t EraseByName(const std::wstring& name);
  void Clear() { entries_.clear(); }
  size_t size() const { return entries_.size(); }
  const_iterator begin() const { return entries_.get<by_id>().begin(); }
  const_iterator end() const { return entries_.get<by_id>().end(); }

 private:
  container entries_;
};

}  // namespace pls
