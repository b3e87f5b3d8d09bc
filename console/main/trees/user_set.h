#pragma once
// UserSet: the user tree's users (one CUserItem per row), unique by exact nick, by tree item and by the
// display order (parent item, then nick by NameLess), so two nicks NameLess cannot tell apart are never
// held together. Owned by its CTreeUsersTS; GUI thread only.
#include <boost/multi_index/composite_key.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index/tag.hpp>
#include <boost/multi_index_container.hpp>
#include <functional>

#include "console/shell/records/view_records.h"
#include "console/toolkit/core/drawing.h"

namespace pls {

namespace user_set {
struct ByNick {};
struct ByItem {};
struct ByParentName {};

struct name_less {
  bool operator()(const std::wstring& a, const std::wstring& b) const { return NameLess(a, b); }
};

namespace bmi = boost::multi_index;
using nick_key = bmi::member<CUserItem, std::wstring, &CUserItem::nick>;
using parent_key = bmi::member<CUserItem, intptr_t, &CUserItem::parent_item>;

using container = bmi::multi_index_container<
    CUserItem,
    bmi::indexed_by<bmi::ordered_unique<bmi::tag<ByNick>, nick_key>,
                    bmi::ordered_unique<bmi::tag<ByItem>, bmi::member<CUserItem, intptr_t, &CUserItem::tree_item>>,
                    bmi::ordered_unique<bmi::tag<ByParentName>, bmi::composite_key<CUserItem, parent_key, nick_key>,
                                        bmi::composite_key_compare<std::less<intptr_t>, name_less>>>>;
}  // namespace user_set

using UserSet = user_set::container;

}  // namespace pls
