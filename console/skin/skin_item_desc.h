#pragma once
// The attributes of one skin element, collected before the element becomes a description. Every field
// starts from a fixed default, so an attribute the element leaves out reads as that default. A plain
// record on the stack of the parser of one element.
#include <cstdint>
#include <string>

namespace pls {

struct CSkinItemDesc {
  // Colours are 0x00BBGGRR; bgcolor alone may carry a top byte.
  uint32_t bgcolor = 0xFFFFFF;
  uint32_t color = 0x000000;
  uint32_t color_over = 0x800080;
  uint32_t color_help = 0x808080;
  uint32_t color_punish = 0xC0C0C0;
  uint32_t color_punish_over = 0xC000C0;
  uint32_t color_extended = 0x008000;
  uint32_t color_extended_over = 0x00C000;
  uint32_t color_owner = 0xFF0000;
  uint32_t color_owner_over = 0xC00000;
  std::wstring id;
  int32_t id_num = 0;
  int32_t xoffset_l = 0;
  int32_t xoffset_r = 0;
  int32_t yoffset_t = 0;
  int32_t yoffset_b = 0;
  uint32_t align = 3;  // left, top
  int32_t width = 0;
  int32_t height = 0;
  std::wstring depend_id;
  uint32_t depend_align = 1;  // left
  std::wstring path;          // picture paths: "skin:" and the lower-cased value
  std::wstring bg_pic_path;
  std::wstring angl_pic_path;
  std::wstring path_check;
  std::wstring path_disable;
  int32_t fontsize = 9;
  std::wstring font = L"Tahoma";
  std::wstring text;
  std::wstring tooltiptext;
  std::wstring tooltipid;
  std::wstring url;
  int32_t min_width = 0;
  int32_t min_height = 0;
  int32_t max_width = 0;
  int32_t max_height = 0;
  int32_t def_width = 0;
  int32_t def_height = 0;
  uint32_t flags = 0xA;  // visible, transparent
  uint32_t txtflags = 0;
  uint32_t fontflags = 0;
  uint32_t menuflags = 0;
  bool nomove = false;
  int32_t minsize_lt = 10;
  int32_t minsize_rb = 10;
  int32_t offset = 0;
  std::wstring menu;
  std::wstring active;
  std::wstring text_id;  // language string ids
  int32_t timer = 100;
  int32_t limit = -1;
  std::wstring tooltiptext_id;
  std::wstring hsb_group;
  std::wstring id_default;
  std::wstring id_state;
  std::wstring filter;
  int32_t transparent_wnd = 100;  // 0 to 100
};

}  // namespace pls
