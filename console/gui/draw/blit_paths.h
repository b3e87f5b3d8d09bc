#pragma once
// Blits, pattern fills and rectangle fills take row copies, fills and one function per raster operation
// where they can; off, every pixel goes through the operation's truth table and the source is copied
// pixel by pixel first. Tests turn it off to compare the two; the drawing thread reads it.
namespace pls::gui {

extern bool blit_fast_paths;

}  // namespace pls::gui
