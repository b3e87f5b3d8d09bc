#pragma once
// Helpers for the selectors' tests: a shell stand-in whose modal-loop hook offers keys to a message loop
// while a menu runs (as the console's engine does), the loop's own pumping, key presses, skinned button
// descriptions of one-colour pictures and golden picture comparison. Test thread only.
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "console/gui/framework/message_loop.h"
#include "console/shell/engine_fake_testutil.h"
#include "console/toolkit/testing/description_builder.h"
#include "console/toolkit/testing/loop_steps.h"
#include "console/toolkit/testing/test_image_engine.h"

namespace pls::testing {

// On bus_modal_loop (code 1 before a modal menu loop, 0 after) it hooks the messages the thread takes and offers
// every key message to `loop`'s filters; a message a filter takes becomes message 0.
class modal_engine : public fake_engine {
 public:
  modal_engine(IImageEngine* images, CMessageLoop* loop);
  ~modal_engine() override;
  int SendMessage(int message, int code, CParamBag* bag) override;

 private:
  int depth_ = 0;
};

// Keys queued (down and up) for whatever loop takes them next.
void queue_keys(std::initializer_list<int> vks);

// The one-colour pictures face_button uses: "skin:n.png", "skin:o.png", "skin:p.png", "skin:d.png" and
// the check side's "skin:cn.png", "skin:co.png", "skin:cp.png", "skin:cd.png".
void add_face_pictures(test_image_engine& images, int width, int height);
// A button of the given state (visible added) at (x, y, w, h), left-top aligned, with both sides' faces.
desc face_button(const std::wstring& name, int id, uint32_t state, int x, int y, int w, int h);
// A top-level dialog description of the given client size.
CParamBag top_window(int width, int height, const std::vector<CParamBag>& children);

// Compares with console/toolkit/selectors/testdata/<name>; PLS_UPDATE_GOLDEN=1 rewrites the file.
void expect_golden(const std::optional<std::string>& shot, const std::string& name);

}  // namespace pls::testing
