#pragma once
// CTextWithLinkTS: a text whose characters may hold one link in inline markup (see link_markup.h). The
// text is drawn without the markup; a link-style button named "button", made in the same container, is
// kept over the link's characters, so clicking the link clicks that button (reported with key 7 as its
// control id). The container owns the button once it took it; when it refuses it (its name is taken),
// the text owns it. Either way the text keeps track of its own button only. GUI thread only.
#include <string>

#include "console/toolkit/controls/button.h"
#include "console/toolkit/controls/text.h"
#include "console/toolkit/views/link_markup.h"

namespace pls {

class CTextWithLinkTS;

// The link's button: it tells its text when it goes, whoever deletes it.
class CLinkButtonTS : public CButtonTS {
 public:
  CLinkButtonTS(IContainerTS* parent, const CParamBag& description, CTextWithLinkTS* text)
      : CButtonTS(parent, description), text_(text) {}
  ~CLinkButtonTS() override;
  void Release() { text_ = nullptr; }

 private:
  CTextWithLinkTS* text_;
};

class CTextWithLinkTS : public CTextTS {
 public:
  CTextWithLinkTS(IContainerTS* parent, const CParamBag& description);
  ~CTextWithLinkTS() override;

  void Create(const CParamBag& description, BOOL init_base) override;
  void ApplyDescription(const CParamBag& description) override;
  void Place(const RECT& parent_rect, BOOL force) override;
  void Draw(HDC dc, int dx, int dy) override;
  void SetText(const std::wstring& text);
  void SetText(const wchar_t* text);

  CButtonTS* GetLinkButton() const { return button_; }
  int GetLinkPosition() const { return link_position_; }
  const std::wstring& GetLinkText() const { return link_text_; }
  const std::wstring& GetTooltipText() const { return tooltip_text_; }
  BOOL NewlineInserted() const { return newline_inserted_; }
  bool OwnsLinkButton() const { return owns_button_; }

 private:
  friend class CLinkButtonTS;
  // Takes the markup out of the shown text; without a link the link is cleared.
  void ParseShownText();
  // The link of the description's text and the button over it, made anew.
  void ReadLink(const CParamBag& description);
  void DropLinkButton();
  void MakeLinkButton();
  CParamBag ButtonDescription() const;
  bool InParentList(IObjectTS* child) const;

  int link_position_ = -1;
  std::wstring link_text_;
  std::wstring tooltip_text_;
  CLinkButtonTS* button_ = nullptr;
  bool owns_button_ = false;
  BOOL newline_inserted_ = FALSE;
  std::wstring link_font_face_ = L"Tahoma";
  int link_font_size_ = 8;
  int link_font_flags_ = 0;
  int link_id_ = 0;
};

}  // namespace pls
