#pragma once
// Readies the text engine (its libraries loaded, the font configuration built) on a thread of its own,
// so that a program's other start-up work goes on meanwhile; the first font made waits for it. Without
// the call the first font readies it. Call it once the program's locale is set: the engine reads it.

namespace pls::gui {

void StartTextEngine();

}  // namespace pls::gui
