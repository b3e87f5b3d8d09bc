// The link buttons of the room panel and the banner: each opens a page of the product's web site in the
// browser, the room links with the selected room's name in the address.
#include "console/main/window/main_dlg.h"
#include "console/main/window/web_links.h"
#include "console/shell/engine.h"
#include "console/skin/console/skin_engine.h"

namespace pls {

namespace {

std::wstring TemplateOf(IPLSEngine* engine, const wchar_t* id) {
  ISkinEngine* skin = engine ? engine->GetSkinEngine() : nullptr;
  const std::wstring* text = skin ? skin->FindString(id) : nullptr;
  return text ? *text : std::wstring();
}

}  // namespace

LRESULT CMainDlg::OnForgotPasswordLink(WORD, WORD, HWND, BOOL&) {
  ISkinEngine* skin = engine_ ? engine_->GetSkinEngine() : nullptr;
  if (const std::wstring* address = skin ? skin->FindString(L"link_i_forgot_my_password") : nullptr)
    engine_->OpenUrl(*address);
  return 0;
}

LRESULT CMainDlg::OnGiftCountLink(WORD, WORD, HWND, BOOL&) {
  if (engine_) engine_->OpenUrl(FormatRoomLink(TemplateOf(engine_, L"link_room_gift_count"), GetSelectedRoomName()));
  return 0;
}

// The page's own handling of the click goes on after the link.
LRESULT CMainDlg::OnRoomProfileLink(WORD, WORD, HWND, BOOL& handled) {
  if (engine_) engine_->OpenUrl(FormatRoomLink(TemplateOf(engine_, L"link_room_profile"), GetSelectedRoomName()));
  handled = FALSE;
  return 0;
}

LRESULT CMainDlg::OnBuyGiftsLink(WORD, WORD, HWND, BOOL&) {
  if (!engine_) return 0;
  CTreeRoomsItem row;
  if (GetSelectedRoom(row)) {
    engine_->OpenUrl(FormatRoomLink(TemplateOf(engine_, L"link_banner_buy_virtual_gifts_for_room"), row.name));
  } else {
    ISkinEngine* skin = engine_->GetSkinEngine();
    engine_->OpenUrl(skin ? skin->GetText(L"link_banner_buy_virtual_gifts") : std::wstring());
  }
  return 0;
}

}  // namespace pls
