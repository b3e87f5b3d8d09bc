// The attribute parser: one attribute of a skin element applied to the element's record.
#include <tinyxml.h>

#include <climits>
#include <cstdint>
#include <string>

#include "console/skin/skin_case.h"
#include "console/skin/skin_manager.h"
#include "console/skin/skin_node_util.h"
#include "console/skin/text_utils.h"

namespace pls {

using skin_detail::read_decimal;

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

int32_t skin_detail::read_decimal(const char* text) {
  while (is_space(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  int64_t value = 0;
  for (; *text >= '0' && *text <= '9'; ++text) {
    value = value * 10 + (*text - '0');
    if (value > int64_t{INT32_MAX} + 1) value = int64_t{INT32_MAX} + 1;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Hexadecimal as the 32-bit C library's strtoul reads it with base 16: blanks, a sign, an optional 0x;
// beyond 32 bits the result is 0xFFFFFFFF.
uint32_t read_hex(const char* text) {
  while (is_space(*text)) ++text;
  bool negative = false;
  if (*text == '+' || *text == '-') negative = *text++ == '-';
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') && hex_digit(text[2]) >= 0) text += 2;
  uint64_t value = 0;
  bool overflow = false;
  for (int d = hex_digit(*text); d >= 0; d = hex_digit(*++text)) {
    value = value * 16 + static_cast<uint64_t>(d);
    if (value > UINT32_MAX) overflow = true, value = UINT32_MAX;
  }
  if (overflow) return UINT32_MAX;
  const uint32_t result = static_cast<uint32_t>(value);
  return negative ? static_cast<uint32_t>(0u - result) : result;
}

// A colour: red first in the document, red last in a COLORREF. All f, or an overflow, keeps the field.
void apply_colour(const char* text, uint32_t& field, bool keep_top_byte) {
  const uint32_t n = read_hex(text);
  if (n == UINT32_MAX) return;
  uint32_t colour = ((n >> 16) & 0xFF) | (n & 0xFF00) | ((n & 0xFF) << 16);
  if (keep_top_byte) colour |= n & 0xFF000000u;
  field = colour;
}

// Nearly every value of a skin is ASCII, which widens byte for byte: only the rest pays for the reading
// as UTF-8 (else CP1252). `lower` folds ASCII letters first.
std::wstring widen(const char* text, bool lower) {
  std::wstring out = skin_detail::widen_text(text);
  // Folding the ASCII letters of the bytes or of the wide text is the same: no other byte, in UTF-8 or in
  // CP1252, reads as an ASCII letter.
  if (lower) {
    for (wchar_t& c : out) {
      if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
  }
  return out;
}

std::wstring name_of(const char* text) { return widen(text, true); }
std::wstring text_of(const char* text) { return text ? widen(text, false) : std::wstring(); }
std::wstring picture_of(const char* text) { return L"skin:" + name_of(text); }

}  // namespace

bool CSkinManager::ParseAttribute(const TiXmlAttribute* attribute, CSkinItemDesc& item) {
  int32_t kind = 0;
  if (!attribute || !find_word(AttributeKinds, ascii_lower(attribute->Name()), kind)) return true;
  const char* value = attribute->Value();
  // Only the word lists read the folded value: most attributes never need the copy.
  const auto folded = [value] { return ascii_lower(value); };
  switch (kind) {
    case 0: item.id = name_of(value); break;
    case 1: item.xoffset_l = read_decimal(value); break;
    case 2: item.xoffset_r = read_decimal(value); break;
    case 3: item.yoffset_t = read_decimal(value); break;
    case 4: item.yoffset_b = read_decimal(value); break;
    case 5: item.depend_id = name_of(value); break;
    case 6: item.depend_align = ParseFlags(folded()); break;
    case 7: item.align = ParseFlags(folded()); break;
    case 8: item.flags = ParseBool(folded(), true) ? (item.flags | 0x8u) : (item.flags & ~0x8u); break;
    case 9: item.flags = ParseBool(folded(), true) ? (item.flags | 0x2u) : (item.flags & ~0x2u); break;
    case 10:
      item.text = text_of(value);
      ExpandEscapes(item.text);
      break;
    case 11: item.path = picture_of(value); break;
    case 12: apply_colour(value, item.color, false); break;
    case 13: apply_colour(value, item.bgcolor, true); break;
    case 14: item.id_num = read_decimal(value); break;
    case 15: item.nomove = ParseBool(folded(), false); break;
    // "flags" can add the visible and transparent bits but never take them away.
    case 16: item.flags = ParseFlags(folded()) | (item.flags & 0x8u) | (item.flags & 0x2u); break;
    case 17: item.txtflags = ParseTextFlags(folded()); break;
    case 18: item.fontflags = ParseFontFlags(folded()); break;
    case 19: item.menuflags = ParseMenuFlags(folded()); break;
    case 20: item.fontsize = read_decimal(value); break;
    case 21: item.font = text_of(value); break;
    case 22: item.tooltiptext = text_of(value); break;
    case 23: item.tooltipid = text_of(value); break;
    case 24: item.url = text_of(value); break;
    case 25: item.width = read_decimal(value); break;
    case 26: item.height = read_decimal(value); break;
    case 27: item.path_check = picture_of(value); break;
    case 28: item.path_disable = picture_of(value); break;
    case 29: item.min_width = read_decimal(value); break;
    case 30: item.min_height = read_decimal(value); break;
    case 31: item.max_width = read_decimal(value); break;
    case 32: item.max_height = read_decimal(value); break;
    case 33: item.def_width = read_decimal(value); break;
    case 34: item.def_height = read_decimal(value); break;
    case 35: item.offset = read_decimal(value); break;
    case 36: item.menu = name_of(value); break;
    case 37: item.active = name_of(value); break;
    case 38: item.text_id = name_of(value); break;
    case 39: item.minsize_lt = read_decimal(value); break;
    case 40: item.minsize_rb = read_decimal(value); break;
    case 41: item.bg_pic_path = picture_of(value); break;
    case 42: item.angl_pic_path = picture_of(value); break;
    case 43: apply_colour(value, item.color_over, false); break;
    case 44: apply_colour(value, item.color_help, false); break;
    case 45: apply_colour(value, item.color_punish, false); break;
    case 46: apply_colour(value, item.color_punish_over, false); break;
    case 47: apply_colour(value, item.color_extended, false); break;
    case 48: apply_colour(value, item.color_extended_over, false); break;
    case 49: apply_colour(value, item.color_owner, false); break;
    case 50: apply_colour(value, item.color_owner_over, false); break;
    case 51: item.timer = read_decimal(value); break;
    case 52: item.limit = read_decimal(value); break;
    case 53: item.tooltiptext_id = name_of(value); break;
    case 54: item.hsb_group = name_of(value); break;
    case 55: item.id_default = name_of(value); break;
    case 56: item.id_state = name_of(value); break;
    case 57: item.filter = name_of(value); break;
    case 58: {
      const int32_t percent = read_decimal(value);
      item.transparent_wnd = (percent < 0 || percent > 100) ? 100 : percent;
      break;
    }
    default: break;
  }
  return true;
}

bool CSkinManager::ParseAttributes(const TiXmlNode* node, CSkinItemDesc& item) {
  const TiXmlElement* element = node ? node->ToElement() : nullptr;
  if (!element || !element->FirstAttribute()) return false;
  for (const TiXmlAttribute* a = element->FirstAttribute(); a; a = a->Next()) ParseAttribute(a, item);
  return true;
}

CSkinItemDesc CSkinManager::ReadItem(const TiXmlNode* node) {
  CSkinItemDesc item;
  ParseAttributes(node, item);
  return item;
}

}  // namespace pls
