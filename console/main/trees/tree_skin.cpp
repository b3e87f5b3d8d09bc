/*
 * Finds skin texts and pictures for the trees and holds their small tree-control helpers. A lookup
 * climbs from the element to its parent's root context, then to the skin or image engine, and a
 * null at any stage ends it quietly. Picture ids take one more step than paths, since the skin
 * first turns an id into a path. Gift values are mapped to picture ids by two ascending tables
 * that share one search.
 */
#include "console/main/trees/tree_skin.h"

#include <array>
#include <cstring>
#include <utility>

#include "console/shell/engine.h"
#include "console/skin/console/skin_engine.h"
#include "console/skin/image_engine.h"
#include "console/toolkit/core/interfaces.h"

namespace pls {

// The engine is reached through the parent, so an element without a parent has none, just like a
// null element.
IPLSEngine* EngineOf(IObjectTS* element) {
  IContainerTS* parent = element ? element->GetParent() : nullptr;
  return parent ? parent->GetRootContext() : nullptr;
}

std::wstring SkinText(IObjectTS* element, const std::wstring& id) {
  IPLSEngine* engine = EngineOf(element);
  ISkinEngine* skin = engine ? engine->GetSkinEngine() : nullptr;
  return skin ? skin->GetText(id) : std::wstring();
}

namespace {
// An empty path yields no picture and is not passed to the image engine.
IImageTS* PictureOfPath(IObjectTS* element, const std::wstring& path) {
  IPLSEngine* engine = EngineOf(element);
  IImageEngine* images = engine ? engine->GetImageEngine() : nullptr;
  return images && !path.empty() ? images->GetImage(path) : nullptr;
}

// If the skin gives an empty path for the id, PictureOfPath turns that into null, so callers have
// a single case to test.
IImageTS* PictureOfId(IObjectTS* element, const std::wstring& id) {
  IPLSEngine* engine = EngineOf(element);
  ISkinEngine* skin = engine ? engine->GetSkinEngine() : nullptr;
  return skin && !id.empty() ? PictureOfPath(element, skin->GetPicturePath(id)) : nullptr;
}
}  // namespace

bool DrawSkinPicture(IObjectTS* element, HDC dc, const std::wstring& id, int x, int y) {
  IImageTS* picture = PictureOfId(element, id);
  // The two -1 arguments stand for the picture's own width and height.
  return picture && picture->Draw(dc, x, y, -1, -1, false, false) != 0;
}

bool DrawSkinPictureCentred(IObjectTS* element, HDC dc, const std::wstring& id, int x, int top, int bottom) {
  IImageTS* picture = PictureOfId(element, id);
  if (!picture) return false;
  // Half of the spare height goes above the picture: with top 18, bottom 36 and a height of 16, y
  // is 18 + 2 / 2 = 19.
  const int y = top + (bottom - top - picture->GetHeight()) / 2;
  return picture->Draw(dc, x, y, -1, -1, false, false) != 0;
}

bool DrawPicturePath(IObjectTS* element, HDC dc, const std::wstring& path, int x, int y) {
  IImageTS* picture = PictureOfPath(element, path);
  return picture && picture->Draw(dc, x, y, -1, -1, false, false) != 0;
}

int SkinPictureWidth(IObjectTS* element, const std::wstring& id) {
  IImageTS* picture = PictureOfId(element, id);
  return picture ? picture->GetWidth() : 0;
}

bool TreeItemRect(HWND tree, HTREEITEM item, RECT& out, bool text_only) {
  if (!tree || !item) return false;
  // The message takes the item in the rectangle's first bytes.
  static_assert(sizeof(RECT) >= sizeof(HTREEITEM));
  // The rectangle is input and output at once: it carries the handle in and the bounds out. After
  // a false result it may still hold handle bytes, so callers must test the result before reading
  // it.
  std::memcpy(&out, &item, sizeof item);
  return ::SendMessageW(tree, TVM_GETITEMRECT, text_only ? 1 : 0, reinterpret_cast<LPARAM>(&out)) != 0;
}

void InvalidateTreeLine(HWND tree, HTREEITEM item) {
  RECT line{};
  // FALSE leaves the background unerased, so the row's own painting has to cover the whole line.
  if (TreeItemRect(tree, item, line, false) && !::IsRectEmpty(&line)) ::InvalidateRect(tree, &line, FALSE);
}

// Must run after the insertion, since the handle does not exist before it. TVIF_PARAM limits the
// change to the item data and leaves text and state alone.
void KeyItemByHandle(HWND tree, HTREEITEM item) {
  if (!tree || !item) return;
  TVITEMW data{};
  data.mask = TVIF_PARAM;
  data.hItem = item;
  data.lParam = reinterpret_cast<LPARAM>(item);
  ::SendMessageW(tree, TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&data));
}

namespace {
// One table row; up_to is inclusive.
struct gift_step {
  uint32_t up_to;
  const wchar_t* picture;
};

// The first step whose limit is not below the value wins, so a table must be sorted by up_to. A
// value of 10 still gets the first picture and 11 the second; anything above the last limit falls
// through to the final return.
template <size_t N>
std::wstring GiftPicture(const std::array<gift_step, N>& steps, uint32_t value) {
  if (value == 0) return {};
  for (const gift_step& step : steps)
    if (value <= step.up_to) return step.picture;
  return L"vgift_flame_16g";
}

// A value of 700 passes the 650 limit and stops at 750, giving vgift_cryst_g_16.
constexpr std::array<gift_step, 10> room_steps{{{10, L"vgift_star_y_16"},
                                                {25, L"vgift_star_b_16"},
                                                {100, L"vgift_star_r_16"},
                                                {250, L"vgift_cryst_y_16"},
                                                {500, L"vgift_cryst_b_16"},
                                                {650, L"vgift_cryst_r_16"},
                                                {750, L"vgift_cryst_g_16"},
                                                {1000, L"vgift_crown_16"},
                                                {7500, L"vgift_flame_16"},
                                                {10000, L"vgift_flame_16b"}}};
// Here 700 passes 500 and stops at 750, giving vgift_cryst_r_16.
constexpr std::array<gift_step, 9> user_steps{{{10, L"vgift_star_y_16"},
                                               {25, L"vgift_star_b_16"},
                                               {100, L"vgift_star_r_16"},
                                               {250, L"vgift_cryst_y_16"},
                                               {500, L"vgift_cryst_b_16"},
                                               {750, L"vgift_cryst_r_16"},
                                               {1000, L"vgift_crown_16"},
                                               {7500, L"vgift_flame_16"},
                                               {10000, L"vgift_flame_16b"}}};
}  // namespace

std::wstring RoomGiftPicture(uint32_t value) { return GiftPicture(room_steps, value); }
std::wstring UserGiftPicture(uint32_t value) { return GiftPicture(user_steps, value); }

}  // namespace pls
