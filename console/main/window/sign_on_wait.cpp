// The line under a room's sign-on spinner. A sign-on the Central Server does not accept goes on by itself
// (the server tries again, a minute or two apart) and nothing else tells the owner: once the wait is long
// the line says for how long, that the server keeps trying and what stops it.
#include <cstdint>
#include <string>

#include "console/gui/window/win_window.h"
#include "console/main/trees/room_tree.h"
#include "console/main/window/main_codes.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/room_actions.h"
#include "console/skin/text_utils.h"
#include "console/toolkit/controls/text.h"

namespace pls {
namespace {

// A sign-on that ends within this needs no words.
constexpr DWORD shown_after_ms = 5000;
constexpr unsigned period_ms = 1000;

std::wstring WaitText(DWORD ms) {
  const unsigned seconds = ms / 1000;
  if (seconds < 60) return std::to_wstring(seconds) + L" s";
  return FormatWide(L"%d min %02d s", static_cast<int>(seconds / 60), static_cast<int>(seconds % 60));
}

}  // namespace

void CMainDlg::NoteRoomState(const CTreeRoomsItem& row) {
  if (row.IsConnecting() && !row.IsRemoteRoom())
    connecting_since_.try_emplace(KeyOf(row), ::GetTickCount());
  else
    connecting_since_.erase(KeyOf(row));
}

void CMainDlg::ShowSignOnWait() {
  CTreeRoomsItem row;
  const bool waiting = IsRoomPage(current_page_) && GetSelectedRoom(row) && row.IsConnecting() && !row.IsRemoteRoom();
  std::wstring text;
  if (waiting) {
    // A row already connecting when this console first saw it counts from then.
    NoteRoomState(row);
    const DWORD waited = ::GetTickCount() - connecting_since_[KeyOf(row)];
    if (waited >= shown_after_ms) text = FormatWide(Text(L"room_signing_on_wait_text"), WaitText(waited));
    if (m_hWnd) ::SetTimer(m_hWnd, main_codes::timer_sign_on_wait, period_ms, nullptr);
  } else if (m_hWnd) {
    ::KillTimer(m_hWnd, main_codes::timer_sign_on_wait);
  }
  auto* line = Find<CTextTS>(room_bar_names::sign_on_wait);
  if (!line || line->GetText() == text) return;
  line->SetText(text);
  // An empty line took no room: it is laid out again.
  LayOutAndDrawAgain(*line);
}

LRESULT CMainDlg::OnSignOnWaitTimer(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (wParam != main_codes::timer_sign_on_wait) {
    handled = FALSE;
    return 0;
  }
  ShowSignOnWait();
  return 0;
}

}  // namespace pls
