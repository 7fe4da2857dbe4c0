// A page's look from its picture: a perceptual fingerprint, as screenshot
// tools make one, and whether the picture is all one colour.
#pragma once

#include "browser/browser.h"

#include <cstdint>

namespace quillet {

// The look of a picture of `width` x `height` RGB pixels, three bytes each,
// `stride` bytes from a row to the next. The fingerprint: the picture made
// 32 x 32 grey by averaging boxes, its discrete cosine transform, and the 8 x
// 8 lowest frequencies each against their median, a bit each (row by row,
// the lowest first). Pages that look alike are a few bits apart; a line of
// text that differs moves few bits, another layout many. Flat: nearly every
// pixel of one colour.
PageLook LookOfPicture(const std::uint8_t* rgb, int width, int height, int stride);

} // namespace quillet
