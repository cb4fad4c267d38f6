#pragma once
// Advertising pictures made in the test: an animated GIF written byte by
// byte, and still pictures written by Qt's own writers.

#include <string>

namespace tumoli::gui_test {

// A GIF of `frames` frames, `width` x `height`, looping for ever.
std::string AnimatedGif(int width, int height, int frames);
// A `width` x `height` picture in "PNG", "JPG" or "BMP".
std::string StillPicture(const char* format, int width, int height);

} // namespace tumoli::gui_test
