// "SysTreeView32": items in a hierarchy, shown one row each for every item whose ancestors are all
// expanded. Selection asks the parent first (TVN_SELCHANGINGW, TRUE refuses) and reports after
// (TVN_SELCHANGEDW); expanding by the user is announced the same way, by TVM_EXPAND silently. Painting
// goes through custom draw (a whole-control stage, then one per visible row when asked) and may go
// into a DC given with WM_PAINT or WM_PRINTCLIENT. With TVS_INFOTIP, resting the mouse on a label asks
// the parent for a tip with TVN_GETINFOTIPW and shows it in the tree's own tooltip. A tree with more rows
// than its view shows a scroll bar.
#include <algorithm>
#include <cwchar>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "console/gui/controls/control_base.h"
#include "console/gui/controls/scroll_bar.h"
#include "console/gui/controls/win_commctrl.h"

// Keeps a tree of items for each window and answers TVM_ messages, input and painting from it. A
// handle is the item's own address, so the state's live set decides whether a handle passed in may
// be followed. Rows are not stored: rows_of walks the open items anew, and drawing, hit testing,
// keys and scrolling count rows from that list and top_row. Changes run through select, expand,
// insert and remove, which mark the window for painting. Parents are notified in the middle of
// such a change and may call back into the tree, so the order of notices and updates matters.
struct tree_item {
  std::wstring text;
  int image = 0, selected_image = 0;
  LPARAM param = 0;
  UINT state = 0;
  int children_flag = 0;  // TVIF_CHILDREN's answer when the item has no children yet
  // A plain back pointer, null only for the root; ownership runs the other way, through children.
  tree_item* parent = nullptr;
  // Held by pointer so that an item keeps its address, which is its handle, when the vector grows
  // or shifts.
  std::vector<std::unique_ptr<tree_item>> children;
};

namespace pls::gui::controls {
namespace {

constexpr int default_indent = 19;
constexpr int label_padding = 2;  // each side of the text inside its rectangle
constexpr int icon_size = 16;
constexpr UINT_PTR tip_timer = 1;
constexpr int tip_text_max = 1024;

// The state of one tree window. The pointers caret, tip_item and hover do not own their items;
// forget clears them when their item goes.
struct tree_state {
  // Never shown and never in live, so it is not counted by TVM_GETCOUNT; its children are the
  // top-level items.
  tree_item root;
  // Each item between its insert and its forget. A handle is looked up here by value, without
  // reading the memory it points to.
  std::set<const tree_item*> live;
  tree_item* caret = nullptr;
  tree_item* tip_item = nullptr;
  tree_item* hover = nullptr;
  // The index, in the list rows_of builds, of the row drawn at the top of the window.
  int top_row = 0;
  int item_height = 0;
  int indent = default_indent;
  HANDLE images = nullptr;
  COLORREF background = CLR_DEFAULT, text_colour = CLR_DEFAULT;
  HWND tooltip = nullptr;
  TOOLINFOW tip_tool{};
  // tip_tool.lpszText points into this string, so it has to stay alive between tips.
  std::wstring tip_text;
  HFONT font = nullptr;
  vertical_bar bar;
};

// Turns a caller's handle into an item, or null when it is null or no longer live. TVI_ROOT gives
// the hidden root, so callers that need a real item test for the root themselves.
tree_item* item_of(tree_state* s, HTREEITEM h) {
  if (h == TVI_ROOT) return &s->root;
  return s->live.contains(h) ? h : nullptr;
}

// Counts ancestors from -1, which cancels the hidden root: a top-level item is at level 0 and its
// child at 1.
int level_of(const tree_item* i) {
  int level = -1;
  for (const tree_item* p = i->parent; p; p = p->parent) ++level;
  return level;
}

bool expanded(const tree_item* i) { return (i->state & TVIS_EXPANDED) != 0; }
// The flag lets an item count as a parent before it has children, so that it can be opened and the
// parent window can fill it in on TVN_ITEMEXPANDINGW. A negative flag counts as no children.
bool has_children(const tree_item* i) { return !i->children.empty() || i->children_flag > 0; }

// Every row shown, top to bottom.
void collect_rows(tree_item* parent, std::vector<tree_item*>& rows) {
  for (auto& c : parent->children) {
    rows.push_back(c.get());
    if (expanded(c.get())) collect_rows(c.get(), rows);
  }
}
// Built anew on each call, at a cost that grows with the rows shown. The pointers hold only until
// an item is deleted, and the order only until one opens, closes or is added.
std::vector<tree_item*> rows_of(tree_state* s) {
  std::vector<tree_item*> rows;
  collect_rows(&s->root, rows);
  return rows;
}
// Gives -1 for an item under a closed ancestor and for the root; callers test for that before
// using the row as a position.
int row_of(tree_state* s, const tree_item* i) {
  auto rows = rows_of(s);
  auto it = std::find(rows.begin(), rows.end(), i);
  return it == rows.end() ? -1 : static_cast<int>(it - rows.begin());
}

// Where a row's parts lie: its indent ends at `x_button`, then the button column, the icon and the label.
struct row_geometry {
  RECT line;
  int x_button;
  int x_icon;
  RECT label;
};

// With TVS_LINESATROOT, an indent of 19 and images, a top-level item has its button column at 0,
// its icon at 19 and its label at 19 + 16 + 3 = 38; each level below adds 19. Rows are measured
// from top_row, so one scrolled off the top gets a negative y.
row_geometry geometry(HWND h, tree_state* s, tree_item* i, int row) {
  RECT c = client_rect(h);
  int y = (row - s->top_row) * s->item_height;
  int level = level_of(i) + ((style_of(h) & (TVS_LINESATROOT)) ? 1 : 0);
  int x_button = (level - ((style_of(h) & TVS_LINESATROOT) ? 1 : 0)) * s->indent;
  int x_icon = level * s->indent;
  int x_label = x_icon + (s->images ? icon_size + 3 : 0);
  RECT label{x_label, y, x_label + text_width(h, s->font, i->text) + 2 * label_padding, y + s->item_height};
  return row_geometry{RECT{0, y, c.right, y + s->item_height}, x_button, x_icon, label};
}

// Runs at creation and on each WM_SETFONT, so a new font replaces a height set with
// TVM_SETITEMHEIGHT.
void font_changed(HWND h, tree_state* s) { s->item_height = font_height(h, s->font) + 3; }

// Fills the item record for a notification; a null item gives an empty one. The text pointer leads
// straight into the item, so it is good only while the item lives and its text is unchanged.
TVITEMW describe(tree_item* i) {
  TVITEMW it{};
  if (!i) return it;
  it.mask = TVIF_HANDLE | TVIF_STATE | TVIF_PARAM | TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
  it.hItem = i;
  it.state = i->state;
  it.stateMask = 0xFFFF;
  it.pszText = i->text.data();
  it.iImage = i->image;
  it.iSelectedImage = i->selected_image;
  it.lParam = i->param;
  return it;
}

// Moves the selection, or clears it when `to` is null. Returns false only when the parent refuses;
// selecting what is already selected succeeds without a notice, which lets callers go on to scroll
// it into view.
bool select(HWND h, tree_state* s, tree_item* to, UINT action) {
  if (to == s->caret) return true;
  NMTREEVIEWW nm{};
  nm.action = action;
  nm.itemOld = describe(s->caret);
  nm.itemNew = describe(to);
  // Asked before anything is touched, so a refusal leaves nothing to undo.
  if (notify_parent(h, &nm.hdr, TVN_SELCHANGINGW)) return false;
  if (s->caret) s->caret->state &= ~TVIS_SELECTED;
  s->caret = to;
  if (to) {
    to->state |= TVIS_SELECTED;
    // Its ancestors open so that it shows.
    for (tree_item* p = to->parent; p && p != &s->root; p = p->parent) p->state |= TVIS_EXPANDED;
  }
  InvalidateRect(h, nullptr, TRUE);
  // Both records are made again because the selected bits have changed since the first notice. The
  // parent may have deleted the old item while answering that one; its handle is then no longer
  // live and an empty record goes out.
  nm.itemOld = describe(nm.itemOld.hItem && s->live.contains(nm.itemOld.hItem) ? nm.itemOld.hItem : nullptr);
  nm.itemNew = describe(to);
  notify_parent(h, &nm.hdr, TVN_SELCHANGEDW);
  return true;
}

// Opens or closes an item; the user's changes are announced and may be refused.
bool expand(HWND h, tree_state* s, tree_item* i, WPARAM how, bool by_user) {
  bool open = expanded(i);
  // Whatever is neither toggle nor expand counts as collapse.
  bool to = how == TVE_TOGGLE ? !open : how == TVE_EXPAND;
  // Returns false when there is nothing to do: the item is already as asked, or it is to open
  // without having children.
  if (to == open || (to && !has_children(i))) return false;
  NMTREEVIEWW nm{};
  nm.action = to ? TVE_EXPAND : TVE_COLLAPSE;
  nm.itemNew = describe(i);
  if (by_user && notify_parent(h, &nm.hdr, TVN_ITEMEXPANDINGW)) return false;
  if (to)
    i->state |= TVIS_EXPANDED;
  else
    i->state &= ~TVIS_EXPANDED;
  // Closing over the selection moves it to the item closed.
  if (!to && s->caret)
    for (tree_item* p = s->caret->parent; p; p = p->parent)
      if (p == i) {
        // select opens only the ancestors of its target, so the item stays closed. If the parent
        // refuses, the selection stays on the item now hidden.
        select(h, s, i, TVC_UNKNOWN);
        break;
      }
  InvalidateRect(h, nullptr, TRUE);
  // Described again so that the record carries the new TVIS_EXPANDED bit.
  nm.itemNew = describe(i);
  if (by_user) notify_parent(h, &nm.hdr, TVN_ITEMEXPANDEDW);
  return true;
}

// Adds one item and returns its address as the handle. A null hParent means the top level; a
// parent that is not live makes the insert fail with null.
tree_item* insert(HWND h, tree_state* s, const TVINSERTSTRUCTW* is) {
  tree_item* parent = is->hParent ? item_of(s, is->hParent) : &s->root;
  if (!parent) return nullptr;
  auto item = std::make_unique<tree_item>();
  const TVITEMW& it = is->item;
  // A text pointer of -1 is the API's mark for text supplied on demand, not an address, so it must
  // not be read; the item then keeps an empty text.
  if ((it.mask & TVIF_TEXT) && it.pszText && reinterpret_cast<INT_PTR>(it.pszText) != -1) item->text = it.pszText;
  if (it.mask & TVIF_IMAGE) item->image = it.iImage;
  if (it.mask & TVIF_SELECTEDIMAGE) item->selected_image = it.iSelectedImage;
  if (it.mask & TVIF_PARAM) item->param = it.lParam;
  // The selected bit is dropped because only select may set it, together with caret; otherwise two
  // items could claim the selection.
  if (it.mask & TVIF_STATE) item->state = it.state & it.stateMask & ~TVIS_SELECTED;
  if (it.mask & TVIF_CHILDREN) item->children_flag = it.cChildren;
  item->parent = parent;
  auto& kids = parent->children;
  // The end is the default place: TVI_LAST uses it, and so does an hInsertAfter that matches no
  // sibling.
  auto at = kids.end();
  if (is->hInsertAfter == TVI_FIRST) {
    at = kids.begin();
  } else if (is->hInsertAfter == TVI_SORT) {
    // Goes before the first sibling with a greater text: "b" put among a, b, c lands after the
    // existing b and before c. This gives a sorted list only if the siblings were sorted already,
    // and it compares plain character values, so upper case comes before lower case.
    at = std::find_if(kids.begin(), kids.end(), [&](const auto& k) { return item->text < k->text; });
  } else if (is->hInsertAfter != TVI_LAST) {
    auto after = std::find_if(kids.begin(), kids.end(), [&](const auto& k) { return k.get() == is->hInsertAfter; });
    if (after != kids.end()) at = after + 1;
  }
  // Taken before the move below empties `item`.
  tree_item* raw = item.get();
  kids.insert(at, std::move(item));
  s->live.insert(raw);
  InvalidateRect(h, nullptr, TRUE);
  return raw;
}

// Announces the end of an item and its whole subtree, children first, and drops each from live and
// from the state's pointers. It frees nothing: the caller erases the owning pointer afterwards, so
// the item can still be read during its TVN_DELETEITEMW and is taken out of live only after it.
void forget(HWND h, tree_state* s, tree_item* i) {
  for (auto& c : i->children) forget(h, s, c.get());
  NMTREEVIEWW nm{};
  nm.itemOld = describe(i);
  notify_parent(h, &nm.hdr, TVN_DELETEITEMW);
  s->live.erase(i);
  if (s->caret == i) s->caret = nullptr;
  if (s->hover == i) s->hover = nullptr;
  if (s->tip_item == i) s->tip_item = nullptr;
}

// Finds the item by a linear search among its siblings. Gives null past either end, for a null
// item and for the root, which has no siblings.
tree_item* sibling(tree_item* i, int step) {
  if (!i || !i->parent) return nullptr;
  auto& kids = i->parent->children;
  auto it = std::find_if(kids.begin(), kids.end(), [&](const auto& k) { return k.get() == i; });
  long at = (it - kids.begin()) + step;
  return at < 0 || at >= static_cast<long>(kids.size()) ? nullptr : kids[static_cast<size_t>(at)].get();
}

// Walks up from `wanted`, so an item holds itself as well as its descendants.
bool holds(const tree_item* i, const tree_item* wanted) {
  for (const tree_item* p = wanted; p; p = p->parent)
    if (p == i) return true;
  return false;
}

// The item that takes over the selection when `gone` is deleted: the next sibling, else the previous
// one, else the parent; none when the whole tree goes.
tree_item* heir_of(tree_state* s, tree_item* gone) {
  if (gone == &s->root) return nullptr;
  if (tree_item* next = sibling(gone, 1)) return next;
  if (tree_item* previous = sibling(gone, -1)) return previous;
  return gone->parent == &s->root ? nullptr : gone->parent;
}

// Deletes an item with its subtree, or the whole tree for TVI_ROOT; a handle that is not live
// gives FALSE.
BOOL remove(HWND h, tree_state* s, HTREEITEM which) {
  tree_item* i = item_of(s, which);
  if (!i) return FALSE;
  // Deleting the selection moves it first, announced like any change while the old item still exists;
  // a refusal leaves nothing selected once the item is gone.
  if (s->caret && holds(i, s->caret)) select(h, s, heir_of(s, i), TVC_UNKNOWN);
  // The root itself is part of the state and stays; only its children go, leaving an empty tree
  // ready for new inserts.
  if (i == &s->root) {
    for (auto& c : s->root.children) forget(h, s, c.get());
    s->root.children.clear();
  } else {
    // Has to come before the erase, which destroys the item and everything under it; `i` must not
    // be used after that.
    forget(h, s, i);
    auto& kids = i->parent->children;
    kids.erase(std::find_if(kids.begin(), kids.end(), [&](const auto& k) { return k.get() == i; }));
  }
  // Keeps top_row on an existing row: with 4 rows left, a top row of 9 becomes 3, and an empty
  // tree gives 0.
  s->top_row = std::min(s->top_row, std::max(0, static_cast<int>(rows_of(s).size()) - 1));
  InvalidateRect(h, nullptr, TRUE);
  return TRUE;
}

// Answers TVM_GETNEXTITEM and the arrow keys. The first switch holds the questions that need no
// starting item, so they work with a null one; the second needs it.
tree_item* next_item(HWND h, tree_state* s, WPARAM how, tree_item* i) {
  // Only the visible orders need the rows: a sibling or parent step stays as cheap as the tree is small.
  auto visible_step = [&](int step) -> tree_item* {
    const auto rows = rows_of(s);
    // Negative when the item lies under a closed ancestor; it then has no visible neighbour.
    int r = row_of(s, i);
    return r < 0 || r + step < 0 || r + step >= static_cast<int>(rows.size()) ? nullptr
                                                                              : rows[static_cast<size_t>(r + step)];
  };
  switch (how) {
    case TVGN_ROOT: return s->root.children.empty() ? nullptr : s->root.children.front().get();
    case TVGN_CARET: return s->caret;
    case TVGN_FIRSTVISIBLE: {
      const auto rows = rows_of(s);
      return s->top_row < static_cast<int>(rows.size()) ? rows[static_cast<size_t>(s->top_row)] : nullptr;
    }
  }
  if (!i) return nullptr;
  switch (how) {
    case TVGN_NEXT: return sibling(i, 1);
    case TVGN_PREVIOUS: return sibling(i, -1);
    // The hidden root is never handed out, so a top-level item has no parent here.
    case TVGN_PARENT: return i->parent == &s->root ? nullptr : i->parent;
    // With TVI_ROOT as the starting item this gives the first top-level item.
    case TVGN_CHILD: return i->children.empty() ? nullptr : i->children.front().get();
    case TVGN_NEXTVISIBLE: return visible_step(1);
    case TVGN_PREVIOUSVISIBLE: return visible_step(-1);
  }
  (void)h;
  return nullptr;
}

// Counts whole rows only: a height of 100 with rows of 18 gives 5. It is at least 1, so a window
// lower than one row still pages by one.
int page_of(HWND h, const tree_state* s) {
  return std::max(1, static_cast<int>(client_rect(h).bottom) / std::max(1, s->item_height));
}

RECT bar_rect(HWND h, tree_state* s) {
  return vertical_bar::place(h, 0, page_of(h, s), static_cast<int>(rows_of(s).size()));
}

// Fills flags and hItem for a point in client coordinates. A point outside can be off in two
// directions at once, so those flags add up and the item stays null; inside, exactly one flag is
// set.
void hit_test(HWND h, tree_state* s, TVHITTESTINFO* info) {
  info->hItem = nullptr;
  RECT c = client_rect(h);
  RECT bar = bar_rect(h, s);
  if (!IsRectEmpty(&bar)) c.right = bar.left;  // the scroll bar is right of the rows
  POINT p = info->pt;
  info->flags = 0;
  if (p.y < 0) info->flags |= TVHT_ABOVE;
  if (p.y >= c.bottom) info->flags |= TVHT_BELOW;
  if (p.x < 0) info->flags |= TVHT_TOLEFT;
  if (p.x >= c.right) info->flags |= TVHT_TORIGHT;
  if (info->flags) return;
  auto rows = rows_of(s);
  // Half rows count here: with rows of 18 and top_row 3, y = 40 is 3 + 2 = row 5.
  int row = s->top_row + p.y / std::max(1, s->item_height);
  if (row >= static_cast<int>(rows.size())) {
    info->flags = TVHT_NOWHERE;
    return;
  }
  tree_item* i = rows[static_cast<size_t>(row)];
  row_geometry g = geometry(h, s, i, row);
  info->hItem = i;
  // The parts are tested from right to left, so each branch needs only its own left edge. The
  // button conditions match those in draw: a button that is not drawn cannot be hit and counts as
  // indent.
  if (p.x >= g.label.right)
    info->flags = TVHT_ONITEMRIGHT;
  else if (p.x >= g.label.left)
    info->flags = TVHT_ONITEMLABEL;
  else if (s->images && p.x >= g.x_icon)
    info->flags = TVHT_ONITEMICON;
  else if ((style_of(h) & TVS_HASBUTTONS) && p.x >= g.x_button && has_children(i) &&
           (i->parent != &s->root || (style_of(h) & TVS_LINESATROOT)))
    info->flags = TVHT_ONITEMBUTTON;
  else
    info->flags = TVHT_ONITEMINDENT;
}

// Sets the drawing stage and returns the parent's CDRF_ answer, which draw uses to decide the
// later stages. The parent may also change the colours in `cd`.
LRESULT custom_draw(HWND h, NMTVCUSTOMDRAW* cd, DWORD stage) {
  cd->nmcd.dwDrawStage = stage;
  return notify_parent(h, &cd->nmcd.hdr, NM_CUSTOMDRAW);
}

// Paints the tree in order: background, the parent's whole-control stage, the rows with their own
// stages, then the scroll bar. The DC may belong to someone else, so the old font goes back in at
// the end.
void draw(HWND h, tree_state* s, HDC dc) {
  RECT c = client_rect(h);
  COLORREF back = s->background == CLR_DEFAULT ? GetSysColor(COLOR_WINDOW) : s->background;
  HBRUSH back_brush = CreateSolidBrush(back);
  FillRect(dc, &c, back_brush);
  DeleteObject(back_brush);
  HGDIOBJ old = select_font(dc, s->font);
  SetBkMode(dc, TRANSPARENT);
  NMTVCUSTOMDRAW cd{};
  cd.nmcd.hdc = dc;
  cd.nmcd.rc = c;
  // This answer decides whether each row is announced and whether a last notice follows the rows.
  LRESULT whole = custom_draw(h, &cd, CDDS_PREPAINT);
  auto rows = rows_of(s);
  sync_vertical_bar(h, s->top_row, std::max(1, static_cast<int>(c.bottom) / std::max(1, s->item_height)),
                    static_cast<int>(rows.size()));
  bool focused = GetFocus() == h;
  // Only the rows the paint's clip reaches are drawn: a change of one row paints that row.
  RECT wanted{};
  // When the clip cannot be read, the whole client area is drawn.
  if (GetClipBox(dc, &wanted) == ERROR) wanted = c;
  const int bottom = std::min(c.bottom, wanted.bottom);
  for (int r = s->top_row; r < static_cast<int>(rows.size()); ++r) {
    const int top = (r - s->top_row) * s->item_height;
    if (top >= bottom) break;
    // A row above the clip is skipped, and the loop stops at the first row below it, so the parent
    // gets no custom draw notice for either.
    if (top + s->item_height <= wanted.top) continue;
    tree_item* i = rows[static_cast<size_t>(r)];
    row_geometry g = geometry(h, s, i, r);
    // Without the focus the selected row looks like the others unless TVS_SHOWSELALWAYS is set;
    // caret itself does not change.
    bool selected = i == s->caret && (focused || (style_of(h) & TVS_SHOWSELALWAYS));
    NMTVCUSTOMDRAW item{};
    item.nmcd.hdc = dc;
    item.nmcd.rc = g.line;
    item.nmcd.dwItemSpec = reinterpret_cast<DWORD_PTR>(i);
    item.nmcd.uItemState =
        (selected ? CDIS_SELECTED : 0) | (i == s->caret && focused ? CDIS_FOCUS : 0) | (i == s->hover ? CDIS_HOT : 0);
    item.nmcd.lItemlParam = i->param;
    // The colours are settled before the item notice, so the parent sees the defaults and can
    // replace them; the drawing below reads them back from `item`.
    item.clrText = GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT);
    if (!selected && s->text_colour != CLR_DEFAULT) item.clrText = s->text_colour;
    item.clrTextBk = selected ? GetSysColor(COLOR_HIGHLIGHT) : back;
    item.iLevel = level_of(i);
    LRESULT answer = (whole & CDRF_NOTIFYITEMDRAW) ? custom_draw(h, &item, CDDS_ITEMPREPAINT) : CDRF_DODEFAULT;
    // CDRF_SKIPDEFAULT means the parent has drawn the row itself, button included.
    if (!(answer & CDRF_SKIPDEFAULT)) {
      if ((style_of(h) & TVS_HASBUTTONS) && has_children(i) &&
          (i->parent != &s->root || (style_of(h) & TVS_LINESATROOT))) {
        // A 9 by 9 box in the middle of the button column: with an indent of 19, bx is 9 pixels in
        // and the box runs from 5 to 14.
        int mid = (g.line.top + g.line.bottom) / 2, bx = g.x_button + s->indent / 2;
        RECT box{bx - 4, mid - 4, bx + 5, mid + 5};
        FrameRect(dc, &box, GetSysColorBrush(COLOR_GRAYTEXT));
        RECT dash{bx - 2, mid, bx + 3, mid + 1};
        FillRect(dc, &dash, GetSysColorBrush(COLOR_WINDOWTEXT));
        // The upright stroke makes the dash a plus, for an item that can be opened.
        if (!expanded(i)) {
          RECT bar{bx, mid - 2, bx + 1, mid + 3};
          FillRect(dc, &bar, GetSysColorBrush(COLOR_WINDOWTEXT));
        }
      }
      if (selected) {
        HBRUSH b = CreateSolidBrush(item.clrTextBk);
        FillRect(dc, &g.label, b);
        DeleteObject(b);
      }
      SetTextColor(dc, item.clrText);
      RECT tr{g.label.left + label_padding, g.label.top, g.label.right, g.label.bottom};
      DrawTextW(dc, i->text.c_str(), -1, &tr, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    if (answer & CDRF_NOTIFYPOSTPAINT) custom_draw(h, &item, CDDS_ITEMPOSTPAINT);
  }
  if (whole & CDRF_NOTIFYPOSTPAINT) custom_draw(h, &cd, CDDS_POSTPAINT);
  // Painted after the rows, so that a long label running under the bar does not cover it.
  s->bar.paint(dc, bar_rect(h, s), s->top_row, page_of(h, s), static_cast<int>(rows.size()));
  SelectObject(dc, old);
}

// Opens the ancestors without notices, then scrolls no further than needed. `i` must not be null.
void ensure_visible(HWND h, tree_state* s, tree_item* i) {
  for (tree_item* p = i->parent; p && p != &s->root; p = p->parent) p->state |= TVIS_EXPANDED;
  // Looked up only after the ancestors are open, because a hidden item has no row.
  int r = row_of(s, i);
  int rows = std::max(1, static_cast<int>(client_rect(h).bottom) / std::max(1, s->item_height));
  if (r < s->top_row) s->top_row = r;
  // Makes the item the last whole row: with 5 rows in view and row 7 wanted, the top becomes 3.
  if (r >= s->top_row + rows) s->top_row = r - rows + 1;
  // Keeps the view from running past the end: 8 rows with 5 in view allow a top row of 3 at most.
  s->top_row = std::clamp(s->top_row, 0, std::max(0, static_cast<int>(rows_of(s).size()) - rows));
  InvalidateRect(h, nullptr, TRUE);
}

void key(HWND h, tree_state* s, WPARAM vk) {
  auto rows = rows_of(s);
  if (rows.empty()) return;
  tree_item* i = s->caret;
  tree_item* to = i;
  // With nothing selected, the first key pressed selects the first row, whichever key it is.
  if (!i) {
    to = rows.front();
  } else {
    switch (vk) {
      case VK_UP: to = next_item(h, s, TVGN_PREVIOUSVISIBLE, i); break;
      case VK_DOWN: to = next_item(h, s, TVGN_NEXTVISIBLE, i); break;
      case VK_HOME: to = rows.front(); break;
      case VK_END: to = rows.back(); break;
      case VK_LEFT:
        // Left closes an open item and otherwise goes to its parent; a top-level item stays where
        // it is. Right does the reverse: it opens a closed item, and on an open one goes to the
        // first child.
        if (expanded(i))
          expand(h, s, i, TVE_COLLAPSE, true), to = i;
        else
          to = i->parent == &s->root ? i : i->parent;
        break;
      case VK_RIGHT:
        if (has_children(i) && !expanded(i))
          expand(h, s, i, TVE_EXPAND, true), to = i;
        else
          to = i->children.empty() ? i : i->children.front().get();
        break;
      default: return;
    }
  }
  // select also succeeds when the item has not changed, so the key still brings a selection that
  // was scrolled away back into view. A refusal leaves the view alone.
  if (to && select(h, s, to, TVC_BYKEYBOARD)) ensure_visible(h, s, to);
}

// Info tips: asked for once the mouse rests on a label, shown under it, put away when it leaves.
void hide_tip(tree_state* s) {
  if (s->tooltip && s->tip_item)
    SendMessageW(s->tooltip, TTM_TRACKACTIVATE, FALSE, reinterpret_cast<LPARAM>(&s->tip_tool));
  s->tip_item = nullptr;
}

// Runs when the hover timer fires. It asks the parent for a text, and an empty answer means no
// tip.
void show_tip(HWND h, tree_state* s) {
  // A window timer repeats until it is killed, and the tip is to be asked for once.
  KillTimer(h, tip_timer);
  tree_item* i = s->hover;
  if (!i || !s->live.contains(i)) return;
  // Filled with zeros, so a parent that does not answer leaves an empty string.
  std::wstring buffer(tip_text_max, L'\0');
  NMTVGETINFOTIPW nm{};
  nm.pszText = buffer.data();
  nm.cchTextMax = tip_text_max;
  nm.hItem = i;
  nm.lParam = i->param;
  notify_parent(h, &nm.hdr, TVN_GETINFOTIPW);
  buffer.resize(std::wcslen(buffer.c_str()));
  if (buffer.empty()) return;
  // Made at the first tip and then reused; the tree destroys it in WM_DESTROY. As a tracking tool
  // it shows only when told to with TTM_TRACKACTIVATE.
  if (!s->tooltip) {
    s->tooltip = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, TOOLTIPS_CLASSW, L"",
                                 WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, 0, 0, 0, 0, h, nullptr, nullptr, nullptr);
    s->tip_tool = TOOLINFOW{sizeof(TOOLINFOW), TTF_TRACK | TTF_ABSOLUTE, h, 1, {}, nullptr, nullptr, 0, nullptr};
    SendMessageW(s->tooltip, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&s->tip_tool));
    // A tip's lines (a user's details, one per line) go one under the other; only a line wider than the
    // screen is wrapped.
    SendMessageW(s->tooltip, TTM_SETMAXTIPWIDTH, 0, GetSystemMetrics(SM_CXSCREEN));
  }
  s->tip_text = buffer;
  // Set for each tip, since assigning a longer text may have moved the string's storage.
  s->tip_tool.lpszText = s->tip_text.data();
  SendMessageW(s->tooltip, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&s->tip_tool));
  row_geometry g = geometry(h, s, i, row_of(s, i));
  POINT at{g.label.left, g.label.bottom};
  // TTM_TRACKPOSITION takes screen coordinates, while geometry works in client ones.
  ClientToScreen(h, &at);
  SendMessageW(s->tooltip, TTM_TRACKPOSITION, 0, MAKELPARAM(at.x, at.y));
  SendMessageW(s->tooltip, TTM_TRACKACTIVATE, TRUE, reinterpret_cast<LPARAM>(&s->tip_tool));
  s->tip_item = i;
}

// Follows which item's icon or label is under the mouse; on an indent, a button or empty space
// there is none.
void mouse_move(HWND h, tree_state* s, POINT p) {
  TVHITTESTINFO info{p, 0, nullptr};
  hit_test(h, s, &info);
  tree_item* over = (info.flags & TVHT_ONITEM) ? info.hItem : nullptr;
  // Moves within one item end here, so they do not start the delay again: it runs from the moment
  // the mouse came onto the item.
  if (over == s->hover) return;
  if (s->hover) hide_tip(s);
  s->hover = over;
  if (over && (style_of(h) & TVS_INFOTIP)) {
    // A leave request is used up once WM_MOUSELEAVE has been sent, so it is made again for each
    // item entered.
    TRACKMOUSEEVENT tme{sizeof tme, TME_LEAVE, h, 0};
    TrackMouseEvent(&tme);
    // Setting the same timer id again replaces the running one. Moving on to empty space does not
    // stop the timer, but show_tip then finds no hover item and ends.
    SetTimer(h, tip_timer, GetDoubleClickTime(), nullptr);
  }
}

void click(HWND h, tree_state* s, POINT p, bool twice) {
  SetFocus(h);
  TVHITTESTINFO info{p, 0, nullptr};
  hit_test(h, s, &info);
  if (!info.hItem) return;
  NMHDR nm{};
  // A non-zero answer from the parent stops the default handling: nothing is selected or toggled.
  if (notify_parent(h, &nm, twice ? NM_DBLCLK : NM_CLICK)) return;
  // The button opens or closes its item without selecting it.
  if (info.flags & TVHT_ONITEMBUTTON) {
    expand(h, s, info.hItem, TVE_TOGGLE, true);
    return;
  }
  bool on_row = (info.flags & (TVHT_ONITEM | TVHT_ONITEMINDENT | TVHT_ONITEMRIGHT)) != 0;
  if (!on_row) return;
  select(h, s, info.hItem, TVC_BYMOUSE);
  if (twice) expand(h, s, info.hItem, TVE_TOGGLE, true);
}

BOOL get_item(tree_state* s, TVITEMW* it) {
  tree_item* i = it ? item_of(s, it->hItem) : nullptr;
  if (!i || i == &s->root) return FALSE;
  if ((it->mask & TVIF_TEXT) && it->pszText && it->cchTextMax > 0) {
    // Leaves room for the terminator: "hello" with a cchTextMax of 4 is copied as "hel".
    size_t n = std::min(i->text.size(), static_cast<size_t>(it->cchTextMax - 1));
    std::copy_n(i->text.c_str(), n, it->pszText);
    it->pszText[n] = 0;
  }
  if (it->mask & TVIF_IMAGE) it->iImage = i->image;
  if (it->mask & TVIF_SELECTEDIMAGE) it->iSelectedImage = i->selected_image;
  if (it->mask & TVIF_PARAM) it->lParam = i->param;
  if (it->mask & TVIF_STATE) it->state = i->state & it->stateMask;
  if (it->mask & TVIF_CHILDREN) it->cChildren = has_children(i) ? 1 : 0;
  return TRUE;
}

BOOL set_item(HWND h, tree_state* s, const TVITEMW* it) {
  tree_item* i = it ? item_of(s, it->hItem) : nullptr;
  if (!i || i == &s->root) return FALSE;
  // Only what shows is drawn again: nothing for a value set to what it was, the item's own row for its
  // text, pictures or state, every row when it opened or closed (the rows below it move).
  bool row_changed = false;
  // Kept so that the end of the function can tell whether the expanded bit changed.
  const UINT was = i->state;
  auto set = [&row_changed](auto& field, auto value) {
    if (field == value) return;
    field = value;
    row_changed = true;
  };
  if ((it->mask & TVIF_TEXT) && it->pszText) set(i->text, std::wstring(it->pszText));
  if (it->mask & TVIF_IMAGE) set(i->image, it->iImage);
  if (it->mask & TVIF_SELECTEDIMAGE) set(i->selected_image, it->iSelectedImage);
  if (it->mask & TVIF_PARAM) i->param = it->lParam;
  if (it->mask & TVIF_CHILDREN) set(i->children_flag, it->cChildren);
  if (it->mask & TVIF_STATE) {
    UINT mask = it->stateMask & ~TVIS_SELECTED;  // selection changes go through TVM_SELECTITEM
    set(i->state, (i->state & ~mask) | (it->state & mask));
  }
  if (!row_changed) return TRUE;
  // The xor leaves exactly the bits that changed. An item opened or closed this way sends no
  // expanding notices.
  if ((was ^ i->state) & TVIS_EXPANDED) {
    InvalidateRect(h, nullptr, TRUE);
  } else if (const int row = row_of(s, i); row >= 0) {
    // Hidden under a closed parent, the row has nothing on the screen to draw again.
    RECT line = geometry(h, s, i, row).line;
    InvalidateRect(h, &line, TRUE);
  }
  return TRUE;
}

LRESULT CALLBACK tree_proc(HWND h, UINT msg, WPARAM wParam, LPARAM lParam) {
  tree_state* s = state_hook<tree_state>(h, msg);
  if (!s) return DefWindowProcW(h, msg, wParam, lParam);
  switch (msg) {
    // Rows need a height before the first paint or hit test, even if no WM_SETFONT ever comes.
    case WM_CREATE: font_changed(h, s); return 0;
    case WM_DESTROY:
      if (s->tooltip) DestroyWindow(s->tooltip);
      // Cleared so that hide_tip, which tests the handle, cannot send to the destroyed tooltip.
      s->tooltip = nullptr;
      // Deletes the items while the window and its state still exist, so that the parent gets
      // TVN_DELETEITEMW for each one and can free what it keeps in lParam.
      remove(h, s, TVI_ROOT);
      return 0;
    case WM_SETFONT:
      s->font = reinterpret_cast<HFONT>(wParam);
      font_changed(h, s);
      if (lParam) InvalidateRect(h, nullptr, TRUE);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case TVM_INSERTITEMW:
      return lParam ? reinterpret_cast<LRESULT>(insert(h, s, reinterpret_cast<const TVINSERTSTRUCTW*>(lParam))) : 0;
    case TVM_DELETEITEM: return remove(h, s, reinterpret_cast<HTREEITEM>(lParam));
    case TVM_EXPAND: {
      tree_item* i = item_of(s, reinterpret_cast<HTREEITEM>(lParam));
      // The mask keeps the action bits and drops the modifier flags. The answer is also TRUE when
      // the item was already as asked: collapsing a closed item succeeds, while expanding one
      // without children fails.
      return i && i != &s->root ? (expand(h, s, i, wParam & 3, false) || (((wParam & 3) == TVE_EXPAND) == expanded(i)))
                                : FALSE;
    }
    case TVM_GETITEMRECT: {
      auto* r = reinterpret_cast<RECT*>(lParam);
      // The caller passes the handle in the same memory that receives the rectangle, so it has to
      // be read before the result is written.
      tree_item* i = r ? item_of(s, *reinterpret_cast<HTREEITEM*>(lParam)) : nullptr;
      int row = i ? row_of(s, i) : -1;
      if (row < 0) return FALSE;
      row_geometry g = geometry(h, s, i, row);
      *r = wParam ? g.label : g.line;
      return TRUE;
    }
    case TVM_GETCOUNT: return static_cast<LRESULT>(s->live.size());
    case TVM_GETINDENT: return s->indent;
    case TVM_SETINDENT:
      s->indent = std::max(1, static_cast<int>(wParam));
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    case TVM_SETIMAGELIST: return reinterpret_cast<LRESULT>(std::exchange(s->images, reinterpret_cast<HANDLE>(lParam)));
    case TVM_GETNEXTITEM:
      return reinterpret_cast<LRESULT>(next_item(h, s, wParam, item_of(s, reinterpret_cast<HTREEITEM>(lParam))));
    case TVM_SELECTITEM: {
      if (wParam != TVGN_CARET && wParam != TVGN_FIRSTVISIBLE) return FALSE;
      tree_item* i = lParam ? item_of(s, reinterpret_cast<HTREEITEM>(lParam)) : nullptr;
      // Only a null lParam clears the selection; a handle that is no longer live fails instead of
      // being taken for null.
      if (lParam && (!i || i == &s->root)) return FALSE;
      if (wParam == TVGN_FIRSTVISIBLE) {
        if (!i) return FALSE;
        ensure_visible(h, s, i);
        // ensure_visible opens the ancestors, which gives the item a row; that row then becomes
        // the top one, even if it was already in view.
        s->top_row = row_of(s, i);
        return TRUE;
      }
      if (!select(h, s, i, TVC_UNKNOWN)) return FALSE;
      if (i) ensure_visible(h, s, i);
      return TRUE;
    }
    case TVM_HITTEST:
      if (!lParam) return 0;
      hit_test(h, s, reinterpret_cast<TVHITTESTINFO*>(lParam));
      return reinterpret_cast<LRESULT>(reinterpret_cast<TVHITTESTINFO*>(lParam)->hItem);
    case TVM_ENSUREVISIBLE: {
      tree_item* i = item_of(s, reinterpret_cast<HTREEITEM>(lParam));
      if (!i || i == &s->root) return FALSE;
      ensure_visible(h, s, i);
      return TRUE;
    }
    case TVM_SETITEMHEIGHT: {
      int old = s->item_height;
      // -1 goes back to the height that follows from the font.
      if (static_cast<int>(wParam) == -1)
        font_changed(h, s);
      else
        s->item_height = std::max(1, static_cast<int>(wParam));
      InvalidateRect(h, nullptr, TRUE);
      return old;
    }
    case TVM_GETITEMHEIGHT: return s->item_height;
    case TVM_SETBKCOLOR:
      InvalidateRect(h, nullptr, TRUE);
      return static_cast<LRESULT>(std::exchange(s->background, static_cast<COLORREF>(lParam)));
    case TVM_GETBKCOLOR:
      // The default is reported as -1, not as the system colour that draw uses for it.
      return static_cast<LRESULT>(s->background == CLR_DEFAULT ? static_cast<COLORREF>(-1) : s->background);
    case TVM_SETTEXTCOLOR:
      InvalidateRect(h, nullptr, TRUE);
      return static_cast<LRESULT>(std::exchange(s->text_colour, static_cast<COLORREF>(lParam)));
    case TVM_GETTEXTCOLOR:
      return static_cast<LRESULT>(s->text_colour == CLR_DEFAULT ? static_cast<COLORREF>(-1) : s->text_colour);
    case TVM_GETITEMSTATE: {
      tree_item* i = item_of(s, reinterpret_cast<HTREEITEM>(wParam));
      return i && i != &s->root ? static_cast<LRESULT>(i->state & static_cast<UINT>(lParam)) : 0;
    }
    case TVM_GETITEMW: return get_item(s, reinterpret_cast<TVITEMW*>(lParam));
    case TVM_SETITEMW: return set_item(h, s, reinterpret_cast<const TVITEMW*>(lParam));
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      int rows = static_cast<int>(rows_of(s).size());
      // The scroll bar gets the press first and click sees only what it does not take, so a press
      // on the bar never selects the row beneath it.
      if (s->bar.press(h, bar_rect(h, s), point_of(lParam), s->top_row, page_of(h, s), rows)) return 0;
      click(h, s, point_of(lParam), msg == WM_LBUTTONDBLCLK);
      return 0;
    }
    case WM_MOUSEMOVE:
      // While the bar is being dragged, the mouse does not change the hover item or start a tip.
      if (s->bar.drag(h, bar_rect(h, s), point_of(lParam), page_of(h, s), static_cast<int>(rows_of(s).size())))
        return 0;
      mouse_move(h, s, point_of(lParam));
      return 0;
    case WM_LBUTTONUP: s->bar.release(h); return 0;
    case WM_CAPTURECHANGED: s->bar.cancel(); return 0;
    case WM_MOUSELEAVE:
      // Without this, a tip could still come up after the mouse has left the window.
      KillTimer(h, tip_timer);
      hide_tip(s);
      s->hover = nullptr;
      return 0;
    case WM_TIMER:
      if (wParam == tip_timer) show_tip(h, s);
      return 0;
    case WM_KEYDOWN: key(h, s, wParam); return 0;
    case WM_VSCROLL:
    case WM_MOUSEWHEEL: {
      s->top_row = scrolled_top(h, msg, wParam, s->top_row, page_of(h, s), static_cast<int>(rows_of(s).size()));
      InvalidateRect(h, nullptr, TRUE);
      return 0;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS: InvalidateRect(h, nullptr, TRUE); return 0;
    case WM_ERASEBKGND: return 1;  // painting fills the background itself
    case WM_PRINTCLIENT:
    case WM_PAINT: return paint_message(h, msg, wParam, [&](HDC dc) { draw(h, s, dc); });
  }
  return DefWindowProcW(h, msg, wParam, lParam);
}

}  // namespace

// CS_DBLCLKS is needed for WM_LBUTTONDBLCLK to arrive at all, and with it NM_DBLCLK and opening an
// item by double click.
void register_treeview_class() { register_control_class(WC_TREEVIEWW, tree_proc, CS_DBLCLKS, IDC_ARROW); }

}  // namespace pls::gui::controls
