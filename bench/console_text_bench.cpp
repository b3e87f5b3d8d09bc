// A multi-line text of tens of thousands of characters drawn for the first time on a memory surface, as a
// box with a long message draws it when it opens. Ours measures a head of the text on one line and, when
// the lines that head alone fills already run past the surface, not the whole; the reference draws after
// measuring the whole text on one line, as drawing did before. Where the surface is tall enough for every
// line, ours measures the head in vain and then the whole: the cost side.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/side_by_side.h"
#include "console/gui/draw/canvas_testutil.h"
#include "console/gui/draw/text_engine.h"
#include "console/gui/window/gui_driver_testutil.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/toolkit/controls/text.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/test_elements.h"
#include "console/toolkit/testing/test_image_engine.h"

namespace pls {
namespace {

std::wstring words(size_t length) {
  std::wstring out;
  for (int i = 0; out.size() < length; ++i) out += L"word" + std::to_wstring(i % 100) + L" ";
  return out;
}

// Runs of letters and of spaces, as a paste from a log or a table may hold.
std::wstring runs(size_t length) {
  std::wstring out;
  while (out.size() < length) out += L"xxxx" + std::wstring(40, L' ');
  return out;
}

// One wrapping text element, 480 wide, in a top-level container.
struct text_setup {
  gui::testing::gui_driver gui;
  testing::test_image_engine images;
  pls::testing::fake_engine root{&images};
  std::unique_ptr<testing::test_top_container> top;
  CTextTS* text = nullptr;

  explicit text_setup(const std::wstring& shown) {
    testing::use_test_factory();
    const CParamBag d = testing::desc(element_text, L"m")
                            .align(0x3)
                            .offsets(0, 0, 480, 600)
                            .state(0x10A)
                            .text(shown)
                            .colours(RGB(0, 0, 0), 0);
    top = std::make_unique<testing::test_top_container>(
        &root, testing::desc(element_child_dialog, L"top").offsets(0, 0, 500, 600).state(0x8).children({d}));
    text = dynamic_cast<CTextTS*>(top->FindChild(L"m"));
    text->Place({0, 0, 500, 600}, FALSE);
  }
};

void draw_first_time(benchmark::State& state, const std::wstring& shown, int surface_height) {
  text_setup s(shown);
  if (!s.text) {
    state.SkipWithError("no text element");
    return;
  }
  gui::testing::canvas surface(500, surface_height);
  const auto ours = [&] {
    gui::forget_kept_texts();
    s.text->Draw(surface.dc, 0, 0);
  };
  const auto reference = [&] {
    gui::forget_kept_texts();
    HGDIOBJ old = s.text->GetFont() ? SelectObject(surface.dc, s.text->GetFont()) : nullptr;
    RECT one{};
    DrawTextW(surface.dc, shown.c_str(), static_cast<int>(shown.size()), &one, DT_CALCRECT | DT_SINGLELINE);
    benchmark::DoNotOptimize(one);
    if (old) SelectObject(surface.dc, old);
    s.text->Draw(surface.dc, 0, 0);
  };
  time_side_by_side(state, 1, ours, reference);
  gui::forget_kept_texts();
}

// Where it pays: 64 K characters on a box's surface.
void BM_long_words_on_a_box(benchmark::State& state) { draw_first_time(state, words(65536), 600); }
void BM_long_runs_on_a_box(benchmark::State& state) { draw_first_time(state, runs(65536), 600); }
// Where it costs: 20 K characters on a surface tall enough for all of their lines.
void BM_words_on_a_tall_surface(benchmark::State& state) { draw_first_time(state, words(20000), 12000); }

BENCHMARK(BM_long_words_on_a_box)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_long_runs_on_a_box)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_words_on_a_tall_surface)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace pls
