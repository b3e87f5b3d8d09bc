#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console/gui/draw/canvas_testutil.h"
#include "console/gui/draw/text_engine.h"

namespace pls::gui::testing {
namespace {

struct font_fixture {
  canvas c{200, 60};
  HFONT font;
  explicit font_fixture(LONG height = -11, LONG weight = FW_NORMAL, const wchar_t* face = L"Tahoma") {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    std::wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    font = CreateFontIndirectW(&lf);
    SelectObject(c.dc, font);
  }
  ~font_fixture() {
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
  }
  int line_height() {
    TEXTMETRICW tm;
    GetTextMetricsW(c.dc, &tm);
    return tm.tmHeight;
  }
  int width(const wchar_t* s) {
    SIZE sz;
    GetTextExtentPoint32W(c.dc, s, static_cast<int>(std::wcslen(s)), &sz);
    return sz.cx;
  }
};

TEST(text, pinned_fonts_give_the_same_metrics_everywhere) {
  font_fixture f;
  TEXTMETRICW tm;
  ASSERT_TRUE(GetTextMetricsW(f.c.dc, &tm));
  EXPECT_EQ(tm.tmAscent, 11);
  EXPECT_EQ(tm.tmDescent, 3);
  EXPECT_EQ(tm.tmHeight, 14);
  EXPECT_EQ(tm.tmInternalLeading, 3);
  SIZE sz;
  ASSERT_TRUE(GetTextExtentPoint32W(f.c.dc, L"Room settings", 13, &sz));
  EXPECT_EQ(sz.cx, 79);
  EXPECT_EQ(sz.cy, 14);
  // A bold face is wider; a positive height is the whole cell.
  font_fixture bold(-11, FW_BOLD);
  EXPECT_GT(bold.width(L"Room settings"), sz.cx);
  font_fixture cell(20);
  EXPECT_EQ(cell.line_height(), 20);
}

// Only the console's own font configuration is read: the system's, with every font folder of the machine,
// is never loaded, not even by the text library's start-up (which a first measurement waits for).
TEST(text, the_system_font_configuration_is_never_loaded) {
  font_fixture f;
  EXPECT_GT(f.width(L"Room settings"), 0);
  FcStrList* dirs = FcConfigGetFontDirs(FcConfigGetCurrent());
  ASSERT_NE(dirs, nullptr);
  int own = 0;
  while (FcChar8* dir = FcStrListNext(dirs)) {
    const std::string path(reinterpret_cast<const char*>(dir));
    const bool ours =
        path.rfind("/usr/share/fonts/truetype/dejavu", 0) == 0 || path.rfind("/usr/share/fonts/truetype/wqy", 0) == 0;
    EXPECT_TRUE(ours) << path;
    own += ours;
  }
  FcStrListDone(dirs);
  EXPECT_GT(own, 0);
}

TEST(text, scripts_dejavu_lacks_come_from_the_fallback_and_latin_metrics_stay_dejavus) {
  for (const wchar_t* face : {L"Tahoma", L"Courier New", L"Times New Roman", L"No Such Face"}) {
    LOGFONTW lf{};
    lf.lfHeight = -11;
    std::wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    font_face f(lf);
    EXPECT_EQ(f.unknown_glyphs(L"Привет Ελληνικά"), 0);
    EXPECT_EQ(f.unknown_glyphs(L"漢字かなカナ한국어"), 0);
  }
  font_fixture f;
  TEXTMETRICW tm;
  GetTextMetricsW(f.c.dc, &tm);
  EXPECT_EQ(tm.tmHeight, 14);
  EXPECT_EQ(f.width(L"Room settings"), 79);
}

// The prefixed character's underline spans that character, however many bytes it takes in UTF-8, and
// nothing after it.
TEST(text, the_underline_of_a_prefixed_character_beyond_ascii_covers_that_character_only) {
  for (const wchar_t* text : {L"\u00C4bc", L"\u6F22\u5B57x", L"abc"}) {
    font_fixture plain, prefixed;
    RECT box{0, 0, 200, 60};
    DrawTextW(plain.c.dc, text, -1, &box, DT_SINGLELINE | DT_NOPREFIX);
    const std::wstring with_prefix = L"&" + std::wstring(text);
    DrawTextW(prefixed.c.dc, with_prefix.c_str(), -1, &box, DT_SINGLELINE);
    const int first = plain.width(std::wstring(text, 1).c_str());
    int changed = 0;
    for (int y = 0; y < plain.c.height; ++y)
      for (int x = 0; x < plain.c.width; ++x) {
        if (plain.c.at(x, y) == prefixed.c.at(x, y)) continue;
        ++changed;
        EXPECT_LE(x, first) << "underline past the first character, at x " << x << " of case " << with_prefix.size();
      }
    EXPECT_GE(changed, first - 1) << "no underline under the first character";
  }
}

TEST(text, calc_rect_with_word_break_in_a_narrow_box_counts_every_line) {
  font_fixture f;
  int h = f.line_height();
  RECT r{0, 0, 60, 0};
  int got = DrawTextW(f.c.dc, L"The room is full, please try again later", -1, &r, DT_CALCRECT | DT_WORDBREAK);
  EXPECT_GE(got, 3 * h);
  EXPECT_EQ(got % h, 0);
  EXPECT_EQ(r.bottom, got);
  EXPECT_LE(r.right, 60);

  RECT one{0, 0, 1000, 0};
  EXPECT_EQ(DrawTextW(f.c.dc, L"The room is full", -1, &one, DT_CALCRECT | DT_WORDBREAK), h);
  EXPECT_EQ(one.right, f.width(L"The room is full"));
  RECT lines{0, 0, 1000, 0};
  EXPECT_EQ(DrawTextW(f.c.dc, L"one\r\ntwo\nthree", -1, &lines, DT_CALCRECT), 3 * h);
  EXPECT_EQ(DrawTextW(f.c.dc, L"one\r\ntwo", -1, &lines, DT_CALCRECT | DT_SINGLELINE), h);
  // A word longer than the box keeps a line of its own.
  RECT narrow{0, 0, 10, 0};
  EXPECT_EQ(DrawTextW(f.c.dc, L"Unbreakable word", -1, &narrow, DT_CALCRECT | DT_WORDBREAK), 2 * h);
  EXPECT_EQ(narrow.right, f.width(L"Unbreakable"));
}

TEST(text, prefixes_and_ellipses_change_what_is_measured) {
  font_fixture f;
  RECT r{0, 0, 1000, 0};
  DrawTextW(f.c.dc, L"&Save", -1, &r, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(r.right, f.width(L"Save"));
  r = RECT{0, 0, 1000, 0};
  DrawTextW(f.c.dc, L"&Save", -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  EXPECT_EQ(r.right, f.width(L"&Save"));
  r = RECT{0, 0, 1000, 0};
  DrawTextW(f.c.dc, L"Fish && Chips", -1, &r, DT_CALCRECT | DT_SINGLELINE);
  EXPECT_EQ(r.right, f.width(L"Fish & Chips"));

  int box = f.width(L"A long room") + 2;
  r = RECT{0, 0, box, 0};
  DrawTextW(f.c.dc, L"A long room name that does not fit", -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS);
  EXPECT_LE(r.right, box);
  EXPECT_GT(r.right, box / 2);

  // The longest head that fits with the dots, also for a text of thousands of characters.
  const std::wstring long_name = L"A long room" + std::wstring(20000, L'x');
  r = RECT{0, 0, box, 0};
  DrawTextW(f.c.dc, long_name.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS);
  std::wstring head = L"A long room";
  while (!head.empty() && f.width((head + L"...").c_str()) > box) head.pop_back();
  EXPECT_EQ(r.right, f.width((head + L"...").c_str()));
}

TEST(text, drawing_stays_in_its_box_and_honours_the_background_mode) {
  font_fixture f;
  SetTextColor(f.c.dc, RGB(0, 0, 0));
  SetBkColor(f.c.dc, RGB(255, 255, 0));
  SetBkMode(f.c.dc, OPAQUE);
  RECT box{10, 10, 50, 30};
  DrawTextW(f.c.dc, L"Everything you say here is far too long", -1, &box, DT_SINGLELINE | DT_VCENTER);
  bool inked = false, yellow = false;
  for (int y = 0; y < f.c.height; ++y)
    for (int x = 0; x < f.c.width; ++x) {
      uint32_t p = f.c.at(x, y);
      bool inside = x >= 10 && x < 50 && y >= 10 && y < 30;
      if (!inside) {
        ASSERT_EQ(p, 0x00FFFFFFu) << x << "," << y;
      }
      ASSERT_EQ(p >> 24, 0u);
      inked = inked || (inside && p != 0x00FFFFFFu && p != pixel(RGB(255, 255, 0)));
      yellow = yellow || p == pixel(RGB(255, 255, 0));
    }
  EXPECT_TRUE(inked);
  EXPECT_TRUE(yellow);

  canvas clear(60, 20);
  SelectObject(clear.dc, f.font);
  SetBkMode(clear.dc, TRANSPARENT);
  TextOutW(clear.dc, 2, 2, L"Hi", 2);
  for (int i = 0; i < 60 * 20; ++i) ASSERT_NE(clear.bits[i], pixel(RGB(255, 255, 0)));
  SelectObject(clear.dc, GetStockObject(SYSTEM_FONT));
}

// Lines wholly outside the clip may be left out, but only where no ink of theirs could reach it: a clipped
// drawing equals the whole drawing cut to the clip, for bands that start and end inside lines and between them.
TEST(text, a_clipped_drawing_is_the_whole_drawing_cut_to_the_clip) {
  const wchar_t* text =
      L"\x00C9tag\x00E8res j\x00E0 pleines, quoi? \x00C5ngstr\x00F6m gypsy jq\r\n"
      L"a\x0301\x0301\x0301\x0301 \x00C9\x0300\x0301 qpgj \x00C5\x030A\x030A e\x0323\x0323\x0323 "
      L"more words to wrap over several lines of the narrow box here";
  const RECT box{4, 4, 120, 196};
  const UINT format = DT_WORDBREAK | DT_NOPREFIX;
  font_fixture f;
  const int h = f.line_height();
  auto draw = [&](canvas& c) {
    HGDIOBJ old = SelectObject(c.dc, f.font);
    SetBkMode(c.dc, TRANSPARENT);
    RECT r = box;
    DrawTextW(c.dc, text, -1, &r, format);
    SelectObject(c.dc, old);
  };
  canvas whole(130, 200);
  draw(whole);
  for (int top : {0, 4, 4 + h, 4 + h / 2, 4 + 2 * h - 1, 4 + 3 * h + 1, 150}) {
    for (int height : {1, h / 2, h, 2 * h + 3}) {
      canvas cut(130, 200);
      IntersectClipRect(cut.dc, 0, top, 130, top + height);
      draw(cut);
      for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 130; ++x) {
          const bool in = y >= top && y < top + height;
          ASSERT_EQ(cut.at(x, y), in ? whole.at(x, y) : 0x00FFFFFFu)
              << "band " << top << "+" << height << " at " << x << "," << y;
        }
    }
  }
}

TEST(text, opaque_rectangle_of_ext_text_out_is_filled_exactly) {
  font_fixture f;
  SetBkColor(f.c.dc, RGB(0, 0, 255));
  RECT r{5, 5, 40, 25};
  ExtTextOutW(f.c.dc, 6, 6, ETO_OPAQUE | ETO_CLIPPED, &r, L"", 0, nullptr);
  EXPECT_EQ(f.c.at(5, 5), pixel(RGB(0, 0, 255)));
  EXPECT_EQ(f.c.at(39, 24), pixel(RGB(0, 0, 255)));
  EXPECT_EQ(f.c.at(40, 24), 0x00FFFFFFu);
}

TEST(text, kept_widths_are_the_widths_measured_anew_and_stay_bounded) {
  LOGFONTW lf{};
  lf.lfHeight = -11;
  std::wcsncpy(lf.lfFaceName, L"Tahoma", LF_FACESIZE - 1);
  font_face kept(lf);
  const wchar_t* texts[] = {L"W", L"Room settings", L"iiii", L"\u00dcber \u00e9t\u00e9", L"a  b", L"Room setting"};
  auto expect_fresh = [&](const char* when) {
    for (const wchar_t* t : texts) {
      font_face fresh(lf);
      EXPECT_EQ(kept.width_of(t), fresh.width_of(t)) << when;
    }
  };
  expect_fresh("first measure");
  expect_fresh("kept");
  EXPECT_EQ(kept.width_of(L""), 0);
  // Every text a long session shows: the kept widths stay within their limit.
  for (int i = 0; i < 3 * static_cast<int>(font_face::kept_widths_limit); ++i) {
    kept.width_of(L"user " + std::to_wstring(i));
    ASSERT_LE(kept.kept_widths(), font_face::kept_widths_limit);
  }
  expect_fresh("after many others");
}

// Drawing reuses the line that measuring (or an earlier drawing) shaped: a drawing from kept lines equals one
// from lines shaped anew, whatever the font, colour, prefix and what the face kept before.
TEST(text, drawing_from_kept_lines_gives_the_pixels_of_lines_shaped_anew) {
  const wchar_t* texts[] = {L"&Save", L"Fish && Chips", L"\u00C4&\u00DCber \u6F22&\u5B57", L"Room settings",
                            L"one\r\nt&wo words that wrap"};
  struct font_case {
    LONG height;
    LONG weight;
    BYTE underline;
    const wchar_t* face;
  };
  const font_case fonts[] = {
      {-11, FW_NORMAL, 0, L"Tahoma"}, {-15, FW_BOLD, 0, L"Courier New"}, {20, FW_NORMAL, 1, L"Times New Roman"}};
  const COLORREF colours[] = {RGB(0, 0, 0), RGB(200, 30, 90)};
  auto draw = [](HFONT font, const wchar_t* text, COLORREF colour, UINT format) {
    auto c = std::make_unique<canvas>(160, 60);
    HGDIOBJ old = SelectObject(c->dc, font);
    SetTextColor(c->dc, colour);
    SetBkMode(c->dc, TRANSPARENT);
    RECT box{3, 2, 150, 58};
    DrawTextW(c->dc, text, -1, &box, format);
    SIZE size;
    GetTextExtentPoint32W(c->dc, text, static_cast<int>(std::wcslen(text)), &size);
    ExtTextOutW(c->dc, 5, 40, 0, nullptr, text, static_cast<UINT>(std::wcslen(text)), nullptr);
    SelectObject(c->dc, old);
    return c;
  };
  for (const auto& fc : fonts) {
    LOGFONTW lf{};
    lf.lfHeight = fc.height;
    lf.lfWeight = fc.weight;
    lf.lfUnderline = fc.underline;
    std::wcsncpy(lf.lfFaceName, fc.face, LF_FACESIZE - 1);
    HFONT font = CreateFontIndirectW(&lf);
    for (const wchar_t* text : texts)
      for (COLORREF colour : colours)
        for (UINT format : {UINT{DT_WORDBREAK}, UINT{DT_SINGLELINE | DT_CENTER}, UINT{DT_WORDBREAK | DT_HIDEPREFIX}}) {
          forget_kept_texts();
          const auto cold = draw(font, text, colour, format);
          const auto warm = draw(font, text, colour, format);
          // Kept from drawing the text with another prefix state and colour.
          forget_kept_texts();
          draw(font, text, colours[0] == colour ? colours[1] : colours[0], format ^ DT_HIDEPREFIX);
          const auto mixed = draw(font, text, colour, format);
          int inked = 0;
          for (int y = 0; y < cold->height; ++y)
            for (int x = 0; x < cold->width; ++x) {
              inked += cold->at(x, y) != 0x00FFFFFFu;
              ASSERT_EQ(warm->at(x, y), cold->at(x, y)) << fc.face << " format " << format << " at " << x << "," << y;
              ASSERT_EQ(mixed->at(x, y), cold->at(x, y)) << fc.face << " format " << format << " at " << x << "," << y;
            }
          EXPECT_GT(inked, 20) << fc.face;
        }
    DeleteObject(font);
  }
}

// Lines of a long text that lie wholly above or below the clip are neither measured nor shaped (wrapping
// measures every line, to know where lines break).
TEST(text, a_drawing_measures_only_the_lines_near_the_clip) {
  font_fixture f;
  auto face = face_of(f.c.dc);
  std::wstring text;
  for (int i = 0; i < 300; ++i) text += L"line " + std::to_wstring(i) + L"\n";
  for (UINT format : {UINT{0}, UINT{DT_CENTER}, UINT{DT_RIGHT}}) {
    forget_kept_texts();
    RECT box{0, 0, 200, 60};
    DrawTextW(f.c.dc, text.c_str(), -1, &box, format);
    EXPECT_LE(face->kept_widths(), 60u / f.line_height() + 8) << format;
  }
  forget_kept_texts();
}

// A long line in a narrow box hands the renderer only the glyphs that can reach the box: what shows is the
// part of the same line drawn in a box wide enough for all of it. Underlined faces and prefixed characters
// (whose underlines end where the glyphs are cut), right-to-left runs and marks included.
TEST(text, a_long_line_in_a_narrow_box_shows_what_the_whole_line_shows) {
  std::wstring latin, mixed, rtl;
  for (int i = 0; i < 120; ++i) latin += L"word" + std::to_wstring(i) + L" ";
  for (int i = 0; i < 60; ++i) mixed += L"e\x0301\x0323 \x05E9\x05DC\x05D5\x05DD " + std::to_wstring(i) + L" \x6F22 ";
  for (int i = 0; i < 80; ++i) rtl += L"\x05E9\x05DC\x05D5\x05DD ";
  struct font_case {
    LONG height;
    BYTE underline;
    BYTE strike;
  };
  const font_case fonts[] = {{-11, 0, 0}, {-13, 1, 0}, {16, 0, 1}};
  for (const auto& fc : fonts) {
    LOGFONTW lf{};
    lf.lfHeight = fc.height;
    lf.lfUnderline = fc.underline;
    lf.lfStrikeOut = fc.strike;
    std::wcsncpy(lf.lfFaceName, L"Tahoma", LF_FACESIZE - 1);
    HFONT font = CreateFontIndirectW(&lf);
    for (const std::wstring& text : {latin, L"&" + mixed, rtl}) {
      for (UINT format : {UINT{DT_SINGLELINE}, UINT{DT_SINGLELINE | DT_RIGHT}, UINT{DT_WORDBREAK}}) {
        auto draw = [&](int width) {
          auto c = std::make_unique<canvas>(width, 40);
          HGDIOBJ old = SelectObject(c->dc, font);
          SetBkMode(c->dc, TRANSPARENT);
          RECT box{2, 2, 150, 38};
          DrawTextW(c->dc, text.c_str(), -1, &box, format | DT_NOCLIP);
          SelectObject(c->dc, old);
          return c;
        };
        forget_kept_texts();
        const auto narrow = draw(150);
        forget_kept_texts();
        const auto wide = draw(20000);
        int inked = 0;
        for (int y = 0; y < 40; ++y)
          for (int x = 0; x < 150; ++x) {
            inked += narrow->at(x, y) != 0x00FFFFFFu;
            ASSERT_EQ(narrow->at(x, y), wide->at(x, y)) << fc.height << " format " << format << " at " << x << "," << y;
          }
        EXPECT_GT(inked, 100) << fc.height << " format " << format;
      }
    }
    DeleteObject(font);
  }
  forget_kept_texts();
}

// Word wrap finds the breaks that measuring every candidate line whole finds, also where it settles a long
// candidate by its head: long words, runs of spaces, tabs, scripts of both directions, stacked marks, pairs
// of surrogates, line ends of every kind and a text longer than 16 bits can count.
TEST(text, word_wrap_breaks_where_measuring_each_whole_line_would) {
  const auto repeat = [](const std::wstring& s, size_t n) {
    std::wstring out;
    for (size_t i = 0; i < n; ++i) out += s;
    return out;
  };
  const std::wstring long_word(5000, L'x');
  const std::wstring texts[] = {
      long_word + L" tail words after it",
      L"a b " + std::wstring(3000, L'y') + L" c d " + long_word,
      std::wstring(3000, L' ') + L"x" + std::wstring(3000, L' ') + L"y z",
      repeat(L"a\tb\t", 500) + long_word + L"\t" + long_word,
      repeat(L"\x05E9\x05DC\x05D5\x05DD abc \x6F22\x5B57 ", 400),
      repeat(L"e\x0301\x0323", 2000) + L" " + repeat(L"o\x0308", 300) + L" end",
      repeat(L"\xD83D\xDE00", 1500) + L" " + repeat(L"\xD83D\xDE00 ", 200),
      L"line one\r\n" + long_word + L"\rtwo\n\n" + repeat(L"w ", 1000),
      repeat(L"ab ", 20000) + std::wstring(7000, L'x') + L" z",
      repeat(L"\x200B", 3000) + L" " + repeat(L"\x0301", 3000) + L" x",
      // Heads that take no width: the candidate is settled by measuring it whole, too wide and fitting.
      L"a " + std::wstring(3000, L'\x00AD') + std::wstring(3000, L'W') + L" b",
      L"a " + std::wstring(5000, L'\x00AD') + L" b",
  };
  font_fixture f;
  const int h = f.line_height();
  for (int width : {150, 1}) {
    for (const std::wstring& text : texts) {
      // The lines as measuring each candidate whole gives them.
      std::vector<std::wstring> lines;
      size_t from = 0;
      for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != L'\n' && text[i] != L'\r') continue;
        const std::wstring para = text.substr(from, i - from);
        if (i + 1 < text.size() && text[i] == L'\r' && text[i + 1] == L'\n') ++i;
        from = i + 1;
        size_t start = 0;
        while (true) {
          size_t best = std::wstring::npos, end = start;
          while (true) {
            size_t e = end;
            while (e < para.size() && para[e] == L' ') ++e;
            while (e < para.size() && para[e] != L' ') ++e;
            if (best != std::wstring::npos && f.width(para.substr(start, e - start).c_str()) > width) break;
            best = end = e;
            if (e >= para.size()) break;
          }
          lines.push_back(para.substr(start, best - start));
          start = best;
          while (start < para.size() && para[start] == L' ') ++start;
          if (start >= para.size()) break;
        }
      }
      int widest = 0;
      for (const auto& l : lines) widest = std::max(widest, f.width(l.c_str()));
      const UINT format = DT_WORDBREAK | DT_NOPREFIX;
      forget_kept_texts();
      RECT r{0, 0, width, 0};
      EXPECT_EQ(DrawTextW(f.c.dc, text.c_str(), -1, &r, format | DT_CALCRECT), h * static_cast<int>(lines.size()))
          << text.size() << " " << width;
      EXPECT_EQ(r.right, widest) << text.size() << " " << width;
      // The first lines as drawn, against the same lines drawn one by one.
      canvas wrapped(240, 30 * h), one_by_one(240, 30 * h);
      for (canvas* c : {&wrapped, &one_by_one}) {
        SelectObject(c->dc, f.font);
        SetBkMode(c->dc, TRANSPARENT);
      }
      forget_kept_texts();
      RECT box{0, 0, width, 30 * h};
      DrawTextW(wrapped.dc, text.c_str(), -1, &box, format);
      for (size_t i = 0; i < lines.size() && i < 30; ++i) {
        RECT line{0, static_cast<LONG>(i) * h, width, 30 * h};
        DrawTextW(one_by_one.dc, lines[i].c_str(), -1, &line, DT_SINGLELINE | DT_NOPREFIX);
      }
      EXPECT_EQ(wrapped.snapshot(), one_by_one.snapshot()) << text.size() << " " << width;
      for (canvas* c : {&wrapped, &one_by_one}) SelectObject(c->dc, GetStockObject(SYSTEM_FONT));
    }
  }
  forget_kept_texts();
}

// Measured on one line a line feed is a glyph with a width, for every face: a multi-line text's one-line
// width is never 0, which lets a text count a line more than its feeds without measuring itself.
TEST(text, a_line_feed_on_one_line_has_a_width) {
  for (const wchar_t* face : {L"Tahoma", L"Courier New", L"No Such Face"})
    for (LONG height : {-8, -11, 20}) {
      font_fixture f(height, FW_NORMAL, face);
      EXPECT_GT(f.width(L"\n"), 0) << face << " " << height;
      EXPECT_GT(f.width(L"\u200B\n\u200B"), 0) << face << " " << height;
    }
}

// Long texts are measured from their kept lines: a kept line answers only for its own text and face.
TEST(text, a_long_text_is_measured_as_if_anew_whatever_was_kept) {
  std::wstring text;
  while (text.size() < 3000) text += L"Room settings ";
  std::wstring other = text;
  other.back() = L'W';
  LOGFONTW lf{};
  lf.lfHeight = -11;
  std::wcsncpy(lf.lfFaceName, L"Tahoma", LF_FACESIZE - 1);
  LOGFONTW bold = lf;
  bold.lfWeight = FW_BOLD;
  const font_face kept(lf), kept_bold(bold);
  for (int round = 0; round < 2; ++round)
    for (const std::wstring* t : {&text, &other}) {
      EXPECT_EQ(kept.width_of(*t), font_face(lf).width_of(*t)) << round;
      EXPECT_EQ(kept_bold.width_of(*t), font_face(bold).width_of(*t)) << round;
    }
  EXPECT_NE(kept.width_of(text), kept.width_of(other));
  EXPECT_NE(kept.width_of(text), kept_bold.width_of(text));
  EXPECT_EQ(kept.kept_widths(), 0u);
}

// What a face kept is emptied on demand and only on demand; a face keeps a bounded number of shaped lines.
TEST(text, kept_lines_stay_bounded_and_forgetting_empties_them_all) {
  font_fixture f;
  auto face = face_of(f.c.dc);
  ASSERT_TRUE(face);
  forget_kept_texts();
  EXPECT_EQ(face->kept_lines(), 0u);
  EXPECT_EQ(face->kept_widths(), 0u);
  RECT box{0, 0, 200, 60};
  DrawTextW(f.c.dc, L"&Save", -1, &box, DT_SINGLELINE);
  EXPECT_GT(face->kept_lines(), 0u);
  EXPECT_GT(face->kept_widths(), 0u);
  forget_kept_texts();
  EXPECT_EQ(face->kept_lines(), 0u);
  EXPECT_EQ(face->kept_widths(), 0u);
  const int save = f.width(L"Save");
  EXPECT_EQ(save, f.width(L"Save"));
  for (int i = 0; i < 3 * static_cast<int>(font_face::kept_lines_limit); ++i) {
    const std::wstring text = L"user " + std::to_wstring(i);
    TextOutW(f.c.dc, 0, 0, text.c_str(), static_cast<int>(text.size()));
    ASSERT_LE(face->kept_lines(), font_face::kept_lines_limit);
  }
  EXPECT_EQ(f.width(L"Save"), save);
  forget_kept_texts();
}

// The start warms the text engine on a helper thread while the GUI thread may already draw: what it draws
// then is what it draws without a warm-up, and the warm-up leaves no face or text kept behind.
TEST(text, a_warm_up_beside_drawing_changes_no_pixel) {
  auto draw = [](LONG weight) {
    font_fixture f(-11, weight);
    SetBkMode(f.c.dc, TRANSPARENT);
    RECT box{2, 2, 198, 58};
    DrawTextW(f.c.dc, L"Room settings: Lobby (12 users) ~ \u00C4\u00DC", -1, &box, DT_WORDBREAK);
    return f.c.snapshot();
  };
  LOGFONTW lf{};
  lf.lfHeight = -11;
  lf.lfWeight = FW_NORMAL;
  std::wcsncpy(lf.lfFaceName, L"Tahoma", LF_FACESIZE - 1);
  std::vector<std::vector<uint32_t>> during;
  std::thread warm([&lf] { WarmTextEngine(lf); });
  for (int i = 0; i < 6; ++i) during.push_back(draw(i % 2 ? FW_BOLD : FW_NORMAL));
  warm.join();
  forget_kept_texts();
  const std::vector<uint32_t> regular = draw(FW_NORMAL);
  const std::vector<uint32_t> bold = draw(FW_BOLD);
  EXPECT_NE(regular, bold);
  for (size_t i = 0; i < during.size(); ++i) EXPECT_EQ(during[i], i % 2 ? bold : regular) << i;
  // Warming again with nothing else going on adds nothing to what the faces in use keep.
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateFontIndirectW(&lf);
  SelectObject(dc, font);
  const auto face = face_of(dc);
  const size_t widths = face->kept_widths();
  const size_t lines = face->kept_lines();
  WarmTextEngine(lf);
  EXPECT_EQ(face->kept_widths(), widths);
  EXPECT_EQ(face->kept_lines(), lines);
  SelectObject(dc, GetStockObject(SYSTEM_FONT));
  DeleteObject(font);
  DeleteDC(dc);
}

}  // namespace
}  // namespace pls::gui::testing
