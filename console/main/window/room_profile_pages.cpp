// The profile, comments, account and message-of-the-day pages: the profile fields and their flags byte,
// the checks of an e-mail or password change, and the tags the message-of-the-day buttons wrap around
// the selection.
#include <algorithm>
#include <cwctype>
#include <string>

#include "console/gui/controls/win_commctrl.h"
#include "console/gui/window/win_window.h"
#include "console/main/window/main_dlg.h"
#include "console/main/window/room_page_names.h"
#include "console/shell/engine.h"
#include "console/skin/text_utils.h"
#include "console/toolkit/controls/combo_box.h"
#include "console/toolkit/controls/control_wnd.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/controls/text.h"

namespace pls {

namespace {

namespace rn = room_names;

constexpr int key_result = 255;
// Profile fields of the answer and the request.
constexpr int key_room_name = 2;
constexpr int key_email = 4;
constexpr int key_homepage = 5;
constexpr int key_flags = 6;
constexpr int key_country = 7;
constexpr int key_comments = 8;

// The flags byte: a chosen room type sets 0x80; bits 0, 2 and 3 hold the room type, bits 5 and 6 the video
// resolution. Without 0x80 and type bits no type was ever chosen.
constexpr uint32_t flag_applied = 0x80;
constexpr uint32_t type_bits = 0x0D;
constexpr uint32_t video_bits = 0x60;

// An empty value selects a list's first item.
std::wstring RoomTypeOf(uint32_t flags) {
  // Bit 0x80 tells an explicit type "1" from no type, since both have all type bits clear: 0x80
  // gives "1", while 0x40 gives the empty value. A mix of type bits such as 0xED, which masks to
  // 0x0D, also ends in the empty value.
  if ((flags & (flag_applied | type_bits)) == 0) return L"";
  switch (flags & type_bits) {
    case 0x00: return L"1";
    case 0x04: return L"2";
    case 0x08: return L"3";
    case 0x01: return L"4";
    default: return L"";
  }
}

// The numbering starts at "0" for 0x20, one step lower than the room types. With both bits clear
// the result is empty, so the list shows its first item, just as it does for 0x20.
std::wstring VideoOf(uint32_t flags) {
  switch (flags & video_bits) {
    case 0x20: return L"0";
    case 0x40: return L"1";
    case 0x60: return L"2";
    default: return L"";
  }
}

// The value "1" has no bit of its own and yields 0; the caller adds flag_applied, which is what
// sets it apart from no type.
uint32_t TypeBitsOf(const std::wstring& value) {
  if (value == L"2") return 0x04;
  if (value == L"3") return 0x08;
  if (value == L"4") return 0x01;
  return 0;
}

// Inverse of VideoOf. An empty or unknown value yields 0, which leaves the resolution bits clear
// once the caller has masked them out.
uint32_t VideoBitsOf(const std::wstring& value) {
  if (value == L"0") return 0x20;
  if (value == L"1") return 0x40;
  if (value == L"2") return 0x60;
  return 0;
}

// Gives null when the child is missing or is not a settings control, so each caller tests the
// result before using it.
ISettingsParamTS* ParamOf(CMainDlg& dlg, const wchar_t* name) {
  return dynamic_cast<ISettingsParamTS*>(dlg.FindChild(name));
}

void SetParam(CMainDlg& dlg, const wchar_t* name, const std::wstring& value, DWORD access) {
  if (ISettingsParamTS* control = ParamOf(dlg, name)) control->SetValue(value, access);
}

// A missing edit reads as empty text, so the account checks treat it like a field left blank.
std::wstring EditText(CMainDlg& dlg, const wchar_t* name) {
  auto* edit = dlg.Find<CEditTS>(name);
  return edit ? edit->GetText() : std::wstring();
}

bool SameIgnoringCase(const std::wstring& a, const std::wstring& b) {
  // The lengths are compared first because std::equal is given no end for b and would read past it
  // if b were shorter.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
           return std::towlower(static_cast<wint_t>(x)) == std::towlower(static_cast<wint_t>(y));
         });
}

}  // namespace

// Spreads one profile answer over the profile, comments and account pages and records what was
// loaded for PutProfileFields to compare with. The fields are filled even when the result is not
// zero; the result matters only for enabling the controls.
void CMainDlg::FillProfilePage(CParamBag* bag, bool enable_controls) {
  if (!bag) return;
  const int32_t result = bag->Get(key_result).GetInt();
  CTreeRoomsItem row;
  const bool editable = GetSelectedRoom(row) && row.IsOnline() && !row.IsRemoteRoom();
  // Access 0 leaves a field editable and 2 makes it read-only. The room name is given 2 in every
  // case, whatever the state of the room.
  const DWORD access = editable ? 0 : 2;

  const std::wstring email = bag->Get(key_email).GetWString();
  SetParam(*this, rn::profile_name, bag->Get(key_room_name).GetWString(), 2);
  SetParam(*this, rn::profile_email, email, access);
  if (auto* current = Find<CTextTS>(rn::account_current_email))
    current->SetText(FormatWide(Text(L"current_email_text"), email));
  SetParam(*this, rn::profile_homepage, bag->Get(key_homepage).GetWString(), access);

  // The lists see the low byte, but the whole number is kept, so that bits above it survive an
  // apply.
  const uint32_t flags = bag->Get(key_flags).GetUInt();
  SetParam(*this, rn::profile_type, RoomTypeOf(flags & 0xFF), access);
  SetParam(*this, rn::profile_video, VideoOf(flags & 0xFF), access);
  loaded_profile_flags_ = flags;
  ISettingsParamTS* type = ParamOf(*this, rn::profile_type);
  ISettingsParamTS* video = ParamOf(*this, rn::profile_video);
  // Read back from the control instead of reusing RoomTypeOf: an empty value makes the list show
  // its first item, "0". Remembering the empty value would make an untouched list look changed,
  // and an apply would then clear type bits the list cannot show, such as the 0x05 in 0x15.
  loaded_room_type_ = type ? type->GetValue() : std::wstring();
  loaded_video_ = video ? video->GetValue() : std::wstring();
  SetParam(*this, rn::profile_country, bag->Get(key_country).GetWString(), access);
  SetParam(*this, rn::comments, bag->Get(key_comments).GetWString(), access);

  if (enable_controls) EnablePageControls(GetCurrentPage(), result == 0);
  UpdatePasswordStrength(rn::account_new, rn::account_strength_images, rn::account_strength_text, nullptr, true);
}

// Builds the apply request on top of the values FillProfilePage stored, so a fill has to come
// first. The name and the e-mail address are not put in the bag, while the flags are put there
// even if neither list exists.
void CMainDlg::PutProfileFields(CParamBag& bag) {
  if (ISettingsParamTS* homepage = ParamOf(*this, rn::profile_homepage))
    bag.Set(CParamValue(key_homepage, homepage->GetValue()));
  // Only a list the user changed rewrites its bits: the lists cannot show every combination the server
  // may hold (no type chosen, bits of other meaning), and an apply of another field must not change them.
  uint32_t flags = loaded_profile_flags_;
  if (ISettingsParamTS* type = ParamOf(*this, rn::profile_type); type && type->GetValue() != loaded_room_type_) {
    // Old type bits go before new ones come in, or two types would mix. Loaded 0x15 with type "1"
    // chosen becomes 0x10 here, then 0x90 with flag_applied.
    flags &= ~(flag_applied | type_bits);
    // The not-specified entry chosen on purpose is stored as no type at all, so that it reads back as chosen.
    if (const std::wstring value = type->GetValue(); !value.empty() && value != L"0")
      flags |= flag_applied | TypeBitsOf(value);
  }
  // Loaded 0xA4 with "2" chosen drops to 0x84 and ends as 0xE4; the type bits are not touched.
  if (ISettingsParamTS* video = ParamOf(*this, rn::profile_video); video && video->GetValue() != loaded_video_)
    flags = (flags & ~video_bits) | VideoBitsOf(video->GetValue());
  bag.Set(CParamValue(key_flags, static_cast<int32_t>(flags)));
  if (ISettingsParamTS* country = ParamOf(*this, rn::profile_country))
    bag.Set(CParamValue(key_country, country->GetValue()));
  if (ISettingsParamTS* comments = ParamOf(*this, rn::comments))
    bag.Set(CParamValue(key_comments, comments->GetValue()));
}

// Decides by the text of the selected item, compared with the localized name of the super
// resolution, so the two texts have to agree apart from letter case.
void CMainDlg::UpdateSuperModeWarning() {
  IObjectTS* warning = FindChild(rn::profile_super_warning);
  if (!warning) return;
  bool super = false;
  if (auto* combo = Find<CComboBoxTS>(rn::profile_video); combo && combo->GetHwnd()) {
    const auto i = static_cast<int>(::SendMessageW(combo->GetHwnd(), CB_GETCURSEL, 0, 0));
    // With nothing selected there is no item text to fetch, and the warning stays hidden.
    if (i != CB_ERR)
      super = SameIgnoringCase(CComboBoxT<>(combo->GetHwnd()).GetLBText(i), Text(L"video_resolution_super"));
  }
  warning->Show(super ? TRUE : FALSE);
}

// The first check that fails picks the message, so the order counts: old password of at least four
// characters, matching new passwords, a valid address if one is given, and at last something to
// change. Without an engine a non-empty address is refused, as it cannot be checked.
bool CMainDlg::CheckAccountPage() {
  const std::wstring old_password = EditText(*this, rn::account_old);
  const std::wstring new_password = EditText(*this, rn::account_new);
  const std::wstring email = EditText(*this, rn::account_email);
  const wchar_t* refused = nullptr;
  if (old_password.size() < 4)
    refused = L"error_old_passwords_must_be_filled";
  else if (new_password != EditText(*this, rn::account_confirm))
    refused = L"error_two_passwords_do_not_mach";
  else if (!email.empty() && !(engine_ && engine_->IsValidEmail(email)))
    refused = L"error_incorrect_email_address";
  else if (new_password.empty() && email.empty())
    refused = L"error_empty_new_password_and_email";
  if (!refused) return true;
  SetPageMessage(PAGE_ROOM_ACCOUNT, refused);
  // Shown again without a reload: what the user typed stays for the correction.
  ShowRoomPage(PAGE_ROOM_ACCOUNT, 0);
  return false;
}

// Replaces the selection with the same text between an opening and a closing tag, in a single edit
// that the control can undo, then selects the inner text again.
void CMainDlg::WrapMotdSelection(const std::wstring& tag) {
  auto* edit = Find<CEditTS>(rn::motd);
  HWND h = edit ? edit->GetHwnd() : nullptr;
  if (!h) return;
  DWORD start = 0, end = 0;
  ::SendMessageW(h, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  const std::wstring text = edit->GetText();
  // Both offsets are limited to the text length and end is kept at or after start. Otherwise
  // substr could throw, or end - start could wrap around as an unsigned number.
  start = std::min<DWORD>(start, static_cast<DWORD>(text.size()));
  end = std::clamp<DWORD>(end, start, static_cast<DWORD>(text.size()));
  const std::wstring wrapped = L"<" + tag + L">" + text.substr(start, end - start) + L"</" + tag + L">";

  ::SendMessageW(h, WM_SETREDRAW, FALSE, 0);
  ::SendMessageW(h, EM_REPLACESEL, TRUE, reinterpret_cast<LPARAM>(wrapped.c_str()));
  ::SendMessageW(h, WM_SETREDRAW, TRUE, 0);
  ::InvalidateRect(h, nullptr, TRUE);

  // The previously selected text, now inside the opening tag.
  const DWORD shift = static_cast<DWORD>(tag.size() + 2);
  ::SetFocus(h);
  ::SendMessageW(h, EM_SETSEL, start + shift, end + shift);
  ::SendMessageW(h, EM_SCROLLCARET, 0, 0);
}

LRESULT CMainDlg::OnVideoResolutionChange(WORD code, WORD, HWND, BOOL& handled) {
  // Leaving the message unhandled lets it travel on to other handlers; the same holds for the
  // handlers below.
  handled = FALSE;
  if (code != CBN_SELCHANGE) return 0;
  UpdateSuperModeWarning();
  // Showing or hiding the warning changes the room the other controls have, so the layout is
  // redone after the update.
  if (IContainerTS* settings = GetSettingsBar()) settings->Relayout();
  return 0;
}

LRESULT CMainDlg::OnNewPasswordChange(WORD code, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  // Other edit notifications, such as focus changes, leave the strength display alone.
  if (code != EN_CHANGE) return 0;
  UpdatePasswordStrength(rn::account_new, rn::account_strength_images, rn::account_strength_text, GetSettingsBar(),
                         false);
  return 0;
}

LRESULT CMainDlg::OnMotdBoldButton(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  WrapMotdSelection(L"b");
  return 0;
}

LRESULT CMainDlg::OnMotdItalicButton(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  WrapMotdSelection(L"i");
  return 0;
}

LRESULT CMainDlg::OnMotdUrlButton(WORD, WORD, HWND, BOOL& handled) {
  handled = FALSE;
  // The tag carries no attribute; the selected text itself stands between the opening and the
  // closing tag.
  WrapMotdSelection(L"a");
  return 0;
}

}  // namespace pls
