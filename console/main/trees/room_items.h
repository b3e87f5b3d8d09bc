#pragma once
// RoomItemsContainer: the room tree's rows (one CTreeRoomsItem per room) in the nine orders the tree
// looks them up by. The unique orders keep two rooms of one kind whose names differ only in letter case
// (or in nothing NameLess sees) apart: the second is refused, and a change that would make two rows equal
// removes the changed row. Owned by its CTreeRoomsTS; GUI thread only.
#include <boost/multi_index/composite_key.hpp>
#include <boost/multi_index/global_fun.hpp>
#include <boost/multi_index/member.hpp>
#include <boost/multi_index/ordered_index.hpp>
#include <boost/multi_index/tag.hpp>
#include <boost/multi_index_container.hpp>
#include <functional>

#include "console/shell/records/view_records.h"
#include "console/toolkit/core/drawing.h"

namespace pls {

namespace room_items {
struct ByItem {};
struct ByName {};
struct BySessionName {};
struct ByKindName {};
struct ByStateName {};
struct ByKindOnlineName {};
struct ByRemoteOnline {};
struct ByRemote {};
struct ByGifts {};

struct name_less {
  bool operator()(const std::wstring& a, const std::wstring& b) const { return NameLess(a, b); }
};
inline uint32_t session_of(const CTreeRoomsItem& row) { return static_cast<uint32_t>(row.session_id); }
inline bool online_of(const CTreeRoomsItem& row) { return row.IsOnline(); }
inline bool remote_of(const CTreeRoomsItem& row) { return row.IsRemoteRoom(); }
inline bool gifts_of(const CTreeRoomsItem& row) { return row.HasValue8(); }

namespace bmi = boost::multi_index;
// The room-info values are the row's base: their keys read the base, which a row converts to.
using name_key = bmi::member<RoomInfoValues, std::wstring, &RoomInfoValues::name>;
using kind_key = bmi::member<RoomInfoValues, int32_t, &RoomInfoValues::session_kind>;
using state_key = bmi::member<RoomInfoValues, int32_t, &RoomInfoValues::state>;
using online_key = bmi::global_fun<const CTreeRoomsItem&, bool, &online_of>;
using remote_key = bmi::global_fun<const CTreeRoomsItem&, bool, &remote_of>;

using container = bmi::multi_index_container<
    CTreeRoomsItem,
    bmi::indexed_by<
        bmi::ordered_unique<bmi::tag<ByItem>, bmi::member<CTreeRoomsItem, intptr_t, &CTreeRoomsItem::tree_item>>,
        bmi::ordered_non_unique<bmi::tag<ByName>, name_key>,
        bmi::ordered_unique<
            bmi::tag<BySessionName>,
            bmi::composite_key<CTreeRoomsItem, bmi::global_fun<const CTreeRoomsItem&, uint32_t, &session_of>, name_key>,
            bmi::composite_key_compare<std::less<uint32_t>, name_less>>,
        bmi::ordered_unique<bmi::tag<ByKindName>, bmi::composite_key<CTreeRoomsItem, kind_key, name_key>,
                            bmi::composite_key_compare<std::less<int32_t>, name_less>>,
        bmi::ordered_non_unique<bmi::tag<ByStateName>, bmi::composite_key<CTreeRoomsItem, state_key, name_key>,
                                bmi::composite_key_compare<std::greater<int32_t>, name_less>>,
        // Online rows first: true sorts before false.
        bmi::ordered_unique<bmi::tag<ByKindOnlineName>,
                            bmi::composite_key<CTreeRoomsItem, kind_key, online_key, name_key>,
                            bmi::composite_key_compare<std::less<int32_t>, std::greater<bool>, name_less>>,
        bmi::ordered_non_unique<bmi::tag<ByRemoteOnline>, bmi::composite_key<CTreeRoomsItem, remote_key, online_key>>,
        bmi::ordered_non_unique<bmi::tag<ByRemote>, remote_key>,
        bmi::ordered_non_unique<bmi::tag<ByGifts>, bmi::global_fun<const CTreeRoomsItem&, bool, &gifts_of>>>>;
}  // namespace room_items

using RoomItemsContainer = room_items::container;

}  // namespace pls
