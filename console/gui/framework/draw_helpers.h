/*
 * Hands the draw structures of owner-draw and custom-draw messages to methods of the derived class
 * T. The handlers cast this to T, so T replaces a default by declaring a method with the same name
 * and parameters, without any virtual call. A T that declares none still compiles and gets the
 * defaults below.
 */
#pragma once
// Mix-ins that turn owner-draw messages and NM_CUSTOMDRAW notifications into calls on T. Chain them
// from T's message map: the plain map takes the parent's messages, map 1 the reflected ones.
#include "console/gui/framework/atl_window.h"

template <class T>
class COwnerDraw {
 public:
  BEGIN_MSG_MAP(COwnerDraw<T>)
  MESSAGE_HANDLER(WM_DRAWITEM, OnDrawItem)
  MESSAGE_HANDLER(WM_MEASUREITEM, OnMeasureItem)
  ALT_MSG_MAP(1)
  MESSAGE_HANDLER(OCM_DRAWITEM, OnDrawItem)
  MESSAGE_HANDLER(OCM_MEASUREITEM, OnMeasureItem)
  END_MSG_MAP()
  virtual ~COwnerDraw() = default;

  LRESULT OnDrawItem(UINT, WPARAM, LPARAM lParam, BOOL&) {
    // The cast holds only if T itself derives from COwnerDraw<T>. Name lookup starts in T, so its
    // own DrawItem hides the empty one below.
    static_cast<T*>(this)->DrawItem(reinterpret_cast<DRAWITEMSTRUCT*>(lParam));
    return TRUE;
  }
  LRESULT OnMeasureItem(UINT, WPARAM, LPARAM lParam, BOOL&) {
    static_cast<T*>(this)->MeasureItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam));
    return TRUE;
  }
  void DrawItem(DRAWITEMSTRUCT*) {}
  void MeasureItem(MEASUREITEMSTRUCT*) {}
};

template <class T>
class CCustomDraw {
 public:
  BEGIN_MSG_MAP(CCustomDraw<T>)
  NOTIFY_CODE_HANDLER(NM_CUSTOMDRAW, OnCustomDraw)
  ALT_MSG_MAP(1)
  if (uMsg == OCM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == NM_CUSTOMDRAW) {
    // The reflected message keeps the WM_NOTIFY parameters, control id in wParam and header in
    // lParam, so the handler of the plain map serves here too.
    lResult = OnCustomDraw(static_cast<int>(wParam), reinterpret_cast<NMHDR*>(lParam), bHandled);
    return TRUE;
  }
  END_MSG_MAP()
  virtual ~CCustomDraw() = default;

  LRESULT OnCustomDraw(int, NMHDR* hdr, BOOL&) {
    T* self = static_cast<T*>(this);
    // NMCUSTOMDRAW begins with its NMHDR, which makes this cast valid for NM_CUSTOMDRAW.
    auto* cd = reinterpret_cast<NMCUSTOMDRAW*>(hdr);
    switch (cd->dwDrawStage) {
      case CDDS_PREPAINT: return self->OnPrePaint(0, cd);
      case CDDS_POSTPAINT: return self->OnPostPaint(0, cd);
      case CDDS_PREERASE: return self->OnPreErase(0, cd);
      case CDDS_POSTERASE: return self->OnPostErase(0, cd);
      case CDDS_ITEMPREPAINT: return self->OnItemPrePaint(0, cd);
      case CDDS_ITEMPOSTPAINT: return self->OnItemPostPaint(0, cd);
      case CDDS_ITEMPREERASE: return self->OnItemPreErase(0, cd);
      case CDDS_ITEMPOSTERASE: return self->OnItemPostErase(0, cd);
      // The stage is compared as a whole value, so a subitem's prepaint comes here and not to
      // OnItemPrePaint. Other stages with CDDS_SUBITEM set get the default answer.
      case CDDS_ITEMPREPAINT | CDDS_SUBITEM: return self->OnSubItemPrePaint(0, cd);
    }
    return CDRF_DODEFAULT;
  }
  // The control sends item stages only when the prepaint answer asks for them. A T that wants
  // OnItemPrePaint must therefore also declare OnPrePaint and answer CDRF_NOTIFYITEMDRAW.
  DWORD OnPrePaint(int, NMCUSTOMDRAW*) { return CDRF_DODEFAULT; }
  DWORD OnPostPaint(int, NMCUSTOMDRAW*) { return CDRF_DODEFAULT; }
  DWORD OnPreErase(int, NMCUSTOMDRAW*) { return CDRF_DODEFAULT; }
  DWORD OnPostErase(int, NMCUSTOMDRAW*) { return CDRF_DODEFAULT; }
  DWORD OnItemPrePaint(int, NMCUSTOMDRAW*) { return CDRF_DODEFAULT; }
  DWORD OnItemPostPaint(int, NMCUSTOMDRAW*) { return CDRF_DODEFAULT; }
  DWORD OnItemPreErase(int, NMCUSTOMDRAW*) { return CDRF_DODEFAULT; }
  DWORD OnItemPostErase(int, NMCUSTOMDRAW*) { return CDRF_DODEFAULT; }
  DWORD OnSubItemPrePaint(int, NMCUSTOMDRAW*) { return CDRF_DODEFAULT; }
};
