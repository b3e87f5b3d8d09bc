#pragma once
// What the room tree and the user tree take from the skin: language texts, pictures by their skin id
// (drawn at their own size), status picture paths and the gift picture of a gift value. Every lookup goes
// through the element's root context; a missing engine, text or picture gives an empty text or draws
// nothing. GUI thread only.
#include <cstdint>
#include <string>

#include "console/gui/controls/win_commctrl.h"
#include "console/gui/draw/win_draw.h"

namespace pls {

class IObjectTS;
class IPLSEngine;

IPLSEngine* EngineOf(IObjectTS* element);
std::wstring SkinText(IObjectTS* element, const std::wstring& id);
// Draws the picture of that skin id with its top-left corner at (x, y); false when nothing was drawn.
bool DrawSkinPicture(IObjectTS* element, HDC dc, const std::wstring& id, int x, int y);
// The same, centred vertically in [top, bottom).
bool DrawSkinPictureCentred(IObjectTS* element, HDC dc, const std::wstring& id, int x, int top, int bottom);
// Draws the picture of a picture path (not an id).
bool DrawPicturePath(IObjectTS* element, HDC dc, const std::wstring& path, int x, int y);
// Width of the picture of a skin id, 0 when there is none.
int SkinPictureWidth(IObjectTS* element, const std::wstring& id);

// TVM_GETITEMRECT of a tree control: the whole line, or the text only; false for an item not shown.
bool TreeItemRect(HWND tree, HTREEITEM item, RECT& out, bool text_only);
// Repaints the whole line of an item that is shown; nothing for item 0 or one not shown.
void InvalidateTreeLine(HWND tree, HTREEITEM item);
// Makes an inserted item's data its own handle, so a row finds its item from a notification alone.
void KeyItemByHandle(HWND tree, HTREEITEM item);

// Gift pictures by gift value: the room tree's table has an emerald step from 651 to 750, the user
// tree's does not. Empty for 0.
std::wstring RoomGiftPicture(uint32_t value);
std::wstring UserGiftPicture(uint32_t value);

}  // namespace pls
