#pragma once
// Consistency checks of the trees' records against their controls, for the tests and the fuzz target:
// an empty text when everything holds, else what is wrong. GUI thread only.
#include <string>

namespace pls {

class CTreeRoomsTS;
class CTreeUsersTS;

// Every row has a live item whose data is its handle, under its group's header; every item under a header is
// a row or the group's placeholder, which shows exactly while the group has no rows; each kind's rows are
// listed online first, then by NameLess; the hover items are live rows or none.
std::string CheckRoomTree(CTreeRoomsTS& tree);
// Every user has a live top-level item whose data is its handle, the rows are the users in NameLess order,
// and the hover item is a live row or none.
std::string CheckUserTree(CTreeUsersTS& tree);

}  // namespace pls
