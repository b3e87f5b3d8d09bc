// The server settings page: the states of its controls, the logging level slider, choosing and opening
// the log folder, and the console's own start-up options (start with the desktop, run the local server
// as a service).
#include <filesystem>
#include <string>
#include <system_error>

#include "console/gui/base/text_codec.h"
#include "console/gui/dialogs/win_dialogs.h"
#include "console/gui/window/win_window.h"
#include "console/main/dialogs/dialog_codes.h"
#include "console/main/window/main_dlg.h"
#include "console/shell/engine.h"
#include "console/skin/text_utils.h"
#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/control_wnd.h"
#include "console/toolkit/controls/edit.h"
#include "console/toolkit/controls/slider.h"
#include "console/toolkit/controls/text.h"

namespace pls {

namespace {

constexpr const wchar_t* settings_bar = L"server_settings_bar";
constexpr const wchar_t* level_slider = L"server_settings_level_logging_slider";
constexpr const wchar_t* level_text = L"server_settings_num_level_loging_static";
constexpr const wchar_t* path_edit = L"server_settings_path_edit";
constexpr const wchar_t* autorun_box = L"server_settings_run_pelorin_server_consol_on_startup_chek";
constexpr const wchar_t* service_box = L"server_settings_run_pelorin_server_as_system_service_chek";
// The log folder's controls: only the local server's folder is the console's to name.
constexpr const wchar_t* log_folder_controls[] = {L"server_settings_path_static", path_edit,
                                                  L"server_settings_select_path_button",
                                                  L"server_settings_open_directory_button"};

constexpr int highest_level = 3;

// A path from the root names the same folder whoever reads it.
bool IsAbsolute(const std::wstring& path) { return !path.empty() && path[0] == L'/'; }

bool IsDirectory(const std::wstring& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::path(utf8_from_wide(path)), ec);
}

// A value control's value, "off" when it is missing.
std::wstring ValueOf(CMainDlg& dlg, const wchar_t* name) {
  auto* control = dlg.Find<ISettingsParamTS>(name);
  return control ? control->GetValue() : L"off";
}

int CALLBACK LogFolderDialogCallback(HWND dialog, UINT msg, LPARAM lParam, LPARAM data) {
  if (auto* dlg = reinterpret_cast<CMainDlg*>(data)) dlg->OnLogFolderDialogEvent(dialog, msg, lParam);
  return 0;
}

// The folder the server writes its logs to, for the log folder `named` in its settings and its profile folder;
// empty for a relative folder of a server whose profile is not known.
std::wstring ServerLogFolder(const std::wstring& named, const std::wstring& profile) {
  // Read as the server reads its log_path: empty is "log"; a leading backslash named the root of a drive and
  // backslashes separated folders where the setting may have come from.
  std::wstring path = named.empty() ? std::wstring(L"log") : named;
  if (path[0] == L'\\') path.erase(0, 1);
  for (wchar_t& c : path)
    if (c == L'\\') c = L'/';
  if (path.empty()) path = L"log";
  if (IsAbsolute(path)) return path;
  if (profile.empty()) return {};
  std::wstring folder = profile;
  if (folder.back() != L'/') folder.push_back(L'/');
  return folder + path;
}

}  // namespace

void CMainDlg::ShowLoggingLevel() {
  auto* slider = Find<CSliderTS>(level_slider);
  auto* text = Find<CTextTS>(level_text);
  if (!slider || !text || !slider->GetHwnd()) return;
  const int level = slider->GetPosition();
  if (level < 0 || level > highest_level) return;
  text->SetText(Text(L"level_logging_" + std::to_wstring(level) + L"_text"));
}

void CMainDlg::ApplyServerSettingsStates() {
  ShowLoggingLevel();
  const bool local = connection_.IsLocal();
  for (const wchar_t* name : log_folder_controls)
    if (IObjectTS* control = FindChild(name)) control->Enable(local ? TRUE : FALSE);
}

void CMainDlg::ResetRunAsServiceBox() {
  const bool local = connection_.IsLocal();
  if (auto* box = Find<ISettingsParamTS>(service_box))
    box->SetValue(local && engine_ && engine_->IsServiceRunning() ? L"on" : L"off", 0);
  if (IObjectTS* box = FindChild(service_box)) box->Enable(local ? TRUE : FALSE);
}

LRESULT CMainDlg::OnLoggingSlider(UINT, WPARAM, LPARAM lParam, BOOL& handled) {
  handled = FALSE;
  auto* slider = Find<CSliderTS>(level_slider);
  if (slider && slider->GetHwnd() && reinterpret_cast<HWND>(lParam) == slider->GetHwnd()) {
    ShowLoggingLevel();
    if (IContainerTS* bar = GetRightBar()) bar->Relayout();
  }
  if (not_busy_) EnableServerOptionsButtons(1);
  return 0;
}

LRESULT CMainDlg::OnSelectLogFolder(WORD, WORD, HWND, BOOL&) {
  auto* edit = Find<CEditTS>(path_edit);
  if (!edit) return 0;
  const std::wstring title = Text(L"select_folder_for_log_files");
  wchar_t display_name[MAX_PATH] = {};
  BROWSEINFOW info{};
  info.hwndOwner = m_hWnd;
  info.pszDisplayName = display_name;
  info.lpszTitle = title.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT | BIF_NEWDIALOGSTYLE;
  info.lpfn = &LogFolderDialogCallback;
  info.lParam = reinterpret_cast<LPARAM>(this);
  LPITEMIDLIST chosen = SHBrowseForFolderW(&info);
  std::wstring path;
  if (chosen) {
    wchar_t buffer[MAX_PATH] = {};
    if (SHGetPathFromIDListW(chosen, buffer)) path = buffer;
    CoTaskMemFree(chosen);
  }
  browse_dialog_ = nullptr;
  // Set like typing would: the edit's change marks the page as changed.
  if (!path.empty()) edit->SetText(path.c_str());
  return 0;
}

void CMainDlg::OnLogFolderDialogEvent(HWND dialog, UINT msg, LPARAM lParam) {
  if (msg == BFFM_INITIALIZED) {
    // Only a folder that exists is shown first; nothing named in the field is opened to find out.
    std::wstring start = LocalLogFolder();
    if (!IsDirectory(start) && engine_) start = engine_->GetUserDataFolder();
    ::SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(start.c_str()));
    browse_dialog_ = dialog;
  } else if (msg == BFFM_SELCHANGED) {
    wchar_t path[MAX_PATH] = {};
    if (SHGetPathFromIDListW(reinterpret_cast<LPCITEMIDLIST>(lParam), path))
      ::SendMessageW(dialog, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(path));
  }
}

std::wstring CMainDlg::LocalLogFolder() {
  auto* edit = Find<CEditTS>(path_edit);
  return ServerLogFolder(edit ? edit->GetText() : std::wstring(),
                         engine_ ? engine_->GetLocalServerFolder() : std::wstring());
}

LRESULT CMainDlg::OnOpenLogFolder(WORD, WORD, HWND, BOOL&) {
  if (!engine_) return 0;
  const auto tell = [this](const std::wstring& text) {
    engine_->ShowDialog(dialog_codes::type_error, dialog_codes::automatic_id, m_hWnd, text);
  };
  // A remote server's folder is on its own computer; a folder of the same name here is another one.
  if (!connection_.IsLocal()) {
    tell(Text(L"error_remote_log_folder"));
    return 0;
  }
  const std::wstring folder = LocalLogFolder();
  if (folder.empty()) {
    tell(Text(L"folder_is_not_accessible"));
    return 0;
  }
  // Only a folder goes to the desktop's handler: the field may name a program, which opening would run.
  if (!IsDirectory(folder)) {
    tell(FormatWide(Text(L"error_log_folder_missing"), folder));
    return 0;
  }
  if (!engine_->ShellOpen(folder)) tell(Text(L"folder_is_not_accessible"));
  return 0;
}

bool CMainDlg::ApplyStartupOptions(int page) {
  if (page != PAGE_SERVER_SETTINGS || !FindChild(settings_bar) || !engine_) return false;
  const bool autorun = ValueOf(*this, autorun_box) == L"on";
  const bool as_service = ValueOf(*this, service_box) == L"on";
  engine_->SetAutorun(autorun);
  if (!connection_.IsLocal() || as_service == engine_->IsServiceRunning()) return false;
  engine_->ShowDialog(dialog_codes::type_question, main_codes::sd_server_restart, m_hWnd,
                      Text(L"sd_question_server_restart"));
  return true;
}

}  // namespace pls
