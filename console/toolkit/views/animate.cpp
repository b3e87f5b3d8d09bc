/*
 * Resolves the clip's path when the description is read and leaves opening to Show. opened_
 * carries the result from Show to OnDestroy, which closes only what was opened.
 */
#include "console/toolkit/views/animate.h"

#include "console/skin/image_engine.h"

namespace pls {

CAnimateTS::CAnimateTS(IContainerTS* parent, const CParamBag& description) : CControlWndTS(parent, description) {
  CAnimateTS::Create(description, FALSE);
}

void CAnimateTS::Create(const CParamBag& description, BOOL init_base) {
  if (init_base) CControlWndTS::Create(description, TRUE);
  const std::wstring path = description.Get(toolkit_keys::animate_clip).GetWString();
  IImageEngine* images = ImageEngineOf(this);
  clip_path_ = images ? images->ResolvePicturePath(path) : std::wstring();
}

void CAnimateTS::Show(BOOL show) {
  if (!m_hWnd) return;
  CAnimateCtrl control(m_hWnd);
  if (show) {
    // A failed open leaves opened_ FALSE, so the next Show(TRUE) tries again.
    if (!opened_) opened_ = control.Open(clip_path_.c_str());
    if (!opened_) {
      ::ShowWindow(m_hWnd, SW_SHOW);
      return;
    }
    // 0xFFFF stands for the last frame, and a repeat count of -1 replays until Stop.
    control.Play(0, 0xFFFF, static_cast<UINT>(-1));
  } else {
    control.Stop();
  }
  ::ShowWindow(m_hWnd, show ? SW_SHOW : SW_HIDE);
}

LRESULT CAnimateTS::OnDestroy(UINT, WPARAM, LPARAM, BOOL& handled) {
  if (opened_) CAnimateCtrl(m_hWnd).Close();
  opened_ = FALSE;
  handled = FALSE;
  return 0;
}

}  // namespace pls
