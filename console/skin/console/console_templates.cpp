// The console's code-built descriptions: its popup, laid out for the built-in skin's popup pictures,
// and the about dialog.
#include "console/skin/console/console_skin_manager.h"
#include "console/skin/description_format.h"
#include "console/skin/skin_template_parts.h"

namespace pls {

namespace tpl = skin_template;

bool CConsoleSkinManager::BuildPopupDialogTemplate() {
  // An 8-pixel frame, a 25 by 23 header picture and a 14 by 14 close button whose other states are
  // derived from its one picture; the caption ends 8 pixels before the close button, a long one cut with an
  // ellipsis, so that it never runs into the box. 200 pixels wide, so that the console's own captions
  // ("Server control") show whole in the caption's bold font.
  static const popup_layout layout{{{0, 0, 8, 8},
                                    {8, 0, 8, 8},
                                    {8, 0, 8, 8},
                                    {0, 8, 8, 8},
                                    {8, 8, 8, 8},
                                    {8, 8, 8, 8},
                                    {0, 8, 8, 8},
                                    {8, 8, 8, 8},
                                    {8, 8, 8, 8}},
                                   {10, 10, 10, 10, 0x10A, 0x10A, 0x10A, 10, 10},
                                   3,
                                   {8, 8, 25, 23},
                                   {34, 8, 34, 16},
                                   {8, 32, 8, 8},
                                   0,
                                   {26, 8, 14, 14},
                                   {0, 0, 14, 14},
                                   true,
                                   {200, 100}};
  return BuildPopupTemplate(layout);
}

bool CConsoleSkinManager::BuildAboutDialogTemplate() {
  const CSkinItemDesc item;
  CParamBag children;
  tpl::append(children, tpl::fill(0xD8E9EC));

  CParamBag icon = tpl::node(desc::code_img, L"picture_icon", 3, {10, 12, 32, 32}, item.flags);
  tpl::set_picture(icon, GetPicturePath(L"default_icon_32"));
  FinishNamedNode(icon);
  tpl::append(children, icon);

  const tpl::static_look text_look{L"", 4, item.color, item.bgcolor, item.font, item.fontsize, item.fontflags};
  struct {
    const wchar_t* name;
    int32_t top;
    const wchar_t* text_id;
    uint32_t extra_fontflags;
  } const lines[] = {{L"version_text_sd", 10, L"version_text", 0},
                     {L"copyrights_text_sd", 26, L"copyright_text", 0},
                     {L"contact_text_sd", 46, L"contact_us_text", 0x100}};
  for (const auto& line : lines) {
    CParamBag text = tpl::node(desc::code_static, line.name, 3, {52, line.top, 290, 14}, item.flags | 0x100);
    tpl::static_look look = text_look;
    look.text = GetText(line.text_id);
    look.fontflags |= line.extra_fontflags;
    tpl::set_static(text, look);
    FinishNamedNode(text);
    tpl::append(children, text);
  }

  struct {
    const wchar_t* name;
    int32_t top;
    const wchar_t* text_id;
    const wchar_t* tip_id;
  } const links[] = {{L"link_pelorin_blog_sd", 62, L"pelorin_blog_text", L"tt_url_blog"},
                     {L"link_pelorin_helpdesk_sd", 78, L"pelorin_help_text", L"tt_url_help"},
                     {L"link_pelorin_url_sd", 94, L"url_pelorin_text", L"tt_url_pelorin"}};
  for (const auto& link : links) {
    CParamBag caption = tpl::node(desc::code_static, L"text", 0x103, {0, 0, 150, 15}, item.flags);
    tpl::static_look look = text_look;
    look.text = GetText(link.text_id);
    look.color = 0xFF0000;
    look.fontflags = 0x200;
    tpl::set_static(caption, look);
    FinishNamedNode(caption);
    CParamBag button = tpl::button(link.name, 0x103, {52, link.top, 210, 14}, item.flags | 0x1000, caption,
                                   tpl::tooltip(GetText(link.tip_id)));
    FinishNamedNode(button);
    tpl::append(children, button);
  }

  CParamBag ok_caption = tpl::node(desc::code_static, L"text", 0xC0, {0, 0, 100, 20}, item.flags);
  tpl::static_look ok_look = text_look;
  ok_look.text = GetText(L"ok");
  ok_look.txtflags = 5;
  tpl::set_static(ok_caption, ok_look);
  FinishNamedNode(ok_caption);
  CParamBag ok = tpl::button(L"but1_sd", 3, {270, 84, 70, 24}, item.flags | 0x100, ok_caption, tpl::tooltip(L""));
  FinishNamedNode(ok);
  tpl::append(children, ok);

  CParamBag window =
      tpl::window(L"simple_dlg_about", children, GetText(L"about_pelorin_server_text"), point32{360, 120});
  FinishNamedNode(window);
  tpl::replace(windows_, GetControlId(L"simple_dlg_about"), L"simple_dlg_about", window);
  return true;
}

}  // namespace pls
