/*
 * Turns a description's sizes, menu and state bits into the frame of a top-level dialog, and ties
 * that dialog to the message loop while its window lives. Create stores the track sizes that
 * OnGetMinMaxInfo hands to the system; until it has run, the initial sizes of the class are
 * answered. Several paths may detach from the loop or release the menu, so both steps can be
 * repeated without effect.
 */
#include "console/toolkit/core/base_dialog.h"

#include <algorithm>
#include <vector>

namespace pls {

namespace keys = toolkit_keys;

namespace {

// A size key of two ints; anything else reads as (0, 0). Skins are untrusted: each side stays within
// [0, the work area's side].
SIZE read_size(const CParamBag& d, int key, const RECT& work) {
  const CParamValue v = d.Get(key);
  const point32 p = v.GetPoint();
  // The inner max keeps the upper bound at 0 or more, as clamp needs a range that is not reversed.
  // With a work area 1040 high, a height of 2000000000 reads as 1040 and one of -7 as 0.
  const LONG w = std::max<LONG>(0, work.right - work.left), h = std::max<LONG>(0, work.bottom - work.top);
  return SIZE{std::clamp<LONG>(p.x, 0, w), std::clamp<LONG>(p.y, 0, h)};
}

}  // namespace

CBaseDlgTS::CBaseDlgTS(IContainerTS* parent, IPLSEngine* root, const CParamBag& description, ChildCreator creator)
    : CDialogTS(parent, root, description, creator) {
  // Without a parent there is no one to inherit a loop from. If the module has none either, loop_
  // stays null and attaching does nothing.
  if (!parent) loop_ = _Module.GetMessageLoop();
}

CBaseDlgTS::~CBaseDlgTS() {
  // Deleted while the window lives: the loop must not keep offering messages to a dead filter.
  DetachFromMessageLoop();
  ReleaseMenu();
}

void CBaseDlgTS::ReleaseMenu() {
  // The window has to let go of the menu before the object that owns the handle is freed.
  if (m_hWnd && ::IsWindow(m_hWnd) && menu_) ::SetMenu(m_hWnd, nullptr);
  menu_.reset();
}

void CBaseDlgTS::ReleaseGuiLayer() {
  DetachFromMessageLoop();
  SetAccelerators(nullptr);
  registry_.clear();
  // The pointers are copied and the lists emptied before the first delete, so a child whose
  // destructor reaches back finds no half-deleted siblings, and the container's destructor has
  // nothing left to delete.
  const std::vector<IObjectTS*> children = children_.sequence();
  children_.clear();
  added_.clear();
  for (IObjectTS* child : children) delete child;
  buffer_.Free();
  ReleaseMenu();
}

void CBaseDlgTS::AttachToMessageLoop() {
  // The flag keeps a second call from registering the dialog twice, which a single detach would
  // not undo.
  if (!loop_ || attached_) return;
  loop_->AddMessageFilter(this);
  loop_->AddIdleHandler(this);
  attached_ = true;
}

void CBaseDlgTS::DetachFromMessageLoop() {
  if (!loop_ || !attached_) return;
  loop_->RemoveMessageFilter(this);
  loop_->RemoveIdleHandler(this);
  attached_ = false;
}

void CBaseDlgTS::Create(const CParamBag& d, BOOL init_base) {
  if (init_base) CDialogTS::Create(d, TRUE);
  RECT work{};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  SIZE minimum = read_size(d, keys::dialog_min_size, work);
  SIZE maximum = read_size(d, keys::dialog_max_size, work);
  const SIZE initial = read_size(d, keys::dialog_default_size, work);

  const CParamValue menu_value = d.Get(keys::dialog_menu);
  if (menu_value.GetKey() != -1 && m_hWnd) {
    const CParamBag menu = menu_value.GetBag();
    if (menu.GetCode() != -1 && menu.GetCount() > 0) {
      // On a repeated call the old menu comes off the window before the assignment below destroys
      // it.
      if (menu_) ::SetMenu(m_hWnd, nullptr);
      menu_ = std::make_unique<CSkinPopupMenu>(GetRootContext(), m_hWnd);
      menu_->Build(menu, true);
      ::SetMenu(m_hWnd, menu_->handle());
    }
  }

  int extra_x = 0;
  int extra_y = (menu_ && menu_->handle()) ? ::GetSystemMetrics(SM_CYMENU) : 0;
  const DWORD state = GetState();
  const bool sizable = (state & dialog_sizable) != 0;
  // The description gives client sizes, so the frame is added to them. A caption brings its own
  // frame, hence the border bit counts only without one.
  if (state & dialog_caption) {
    extra_x = 2 * ::GetSystemMetrics(sizable ? SM_CXSIZEFRAME : SM_CXFIXEDFRAME);
    extra_y += ::GetSystemMetrics(SM_CYCAPTION) + 2 * ::GetSystemMetrics(sizable ? SM_CYSIZEFRAME : SM_CYFIXEDFRAME);
  } else if (state & state_border) {
    extra_x = 2 * ::GetSystemMetrics(sizable ? SM_CXSIZEFRAME : SM_CXFIXEDFRAME);
    extra_y += 2 * ::GetSystemMetrics(sizable ? SM_CYSIZEFRAME : SM_CYFIXEDFRAME);
  }
  minimum.cx += extra_x;
  minimum.cy += extra_y;
  // A maximum of 0 means unset, decided per axis: that side becomes the work area's, with no frame
  // added. So (0, 500) limits the height alone.
  maximum.cx = maximum.cx ? maximum.cx + extra_x : work.right - work.left;
  maximum.cy = maximum.cy ? maximum.cy + extra_y : work.bottom - work.top;
  // Stored before the window check, so the sizes are known even when there is no window to resize.
  min_track_ = minimum;
  max_track_ = maximum;
  if (!m_hWnd) return;
  if (minimum.cx == maximum.cx && minimum.cy == maximum.cy) {
    // A fixed size has nothing to maximise to: no maximise box, and the window menu greys the item.
    const LONG style = ::GetWindowLongW(m_hWnd, GWL_STYLE);
    if (style & WS_MAXIMIZEBOX) ::SetWindowLongW(m_hWnd, GWL_STYLE, style & ~static_cast<LONG>(WS_MAXIMIZEBOX));
  }
  ::SetWindowPos(m_hWnd, nullptr, 0, 0, initial.cx + extra_x, initial.cy + extra_y,
                 SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE);
  // Centring comes last because it depends on the size just set; without it the window stays at
  // (0, 0).
  if (state & dialog_centre) CenterWindow();
}

LRESULT CBaseDlgTS::OnInitDialog(UINT, WPARAM, LPARAM, BOOL& handled) {
  AttachToMessageLoop();
  // Left unhandled so that the chained dialog map also gets the message.
  handled = FALSE;
  return 0;
}

LRESULT CBaseDlgTS::OnGetMinMaxInfo(UINT, WPARAM, LPARAM lParam, BOOL&) {
  auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
  if (!info) return 0;
  info->ptMinTrackSize = POINT{min_track_.cx, min_track_.cy};
  info->ptMaxTrackSize = POINT{max_track_.cx, max_track_.cy};
  return 0;
}

LRESULT CBaseDlgTS::OnSize(UINT, WPARAM wParam, LPARAM lParam, BOOL& handled) {
  if (status_bar_ && ::IsWindow(status_bar_)) ::SendMessageW(status_bar_, WM_SIZE, wParam, lParam);
  // The chained map must still see the new size, or the children would not be laid out again.
  handled = FALSE;
  return 0;
}

LRESULT CBaseDlgTS::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  DetachFromMessageLoop();
  // The menu object owns its handle: the window must not take it down with it.
  if (menu_) ::SetMenu(m_hWnd, nullptr);
  handled = FALSE;
  return 0;
}

}  // namespace pls
