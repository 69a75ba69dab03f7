// The "LetterBox" video zoom: when a profile asks for a fixed frame size, the
// source picture is scaled to fit inside that frame and the rest is padded,
// so that the picture keeps its display aspect instead of being stretched.
//
// The engine's encoder frame is the scaled picture plus the pads
// (FrameSize + PadLeft + PadRight wide), and it wants every pad and the
// picture size even; the results here meet both.
#pragma once

#include <optional>

#include "options/ConverterOptions.h"

namespace vx {

struct TLetterBox {
  int Width = 0;  // scaled picture, without the pads
  int Height = 0;
  int PadTop = 0;
  int PadBottom = 0;
  int PadLeft = 0;
  int PadRight = 0;
};

// Fits a picture of display aspect sourceAspect (width / height as shown)
// into a frameWidth x frameHeight frame shown at frameAspect; a frameAspect
// of 0 or less means the frame's pixels are square (frameWidth /
// frameHeight). The picture is centred; bars go top and bottom for a wider
// source, left and right for a narrower one. Gives none when a size is not
// positive and even or an aspect is not positive.
std::optional<TLetterBox> FitLetterBox(int frameWidth, int frameHeight, double sourceAspect, double frameAspect = 0.0);

// Rewrites FrameSize and the four pads of options for the letterbox. Does
// nothing and returns false when FrameSize is empty (the source size is
// kept, so there is nothing to fit into), cannot be read, or the fit fails.
//
// frameAspect is the display aspect the output is flagged with ("4:3" gives
// 4/3). With 0 the output is shown as the frame's own shape, and
// AspectRatio is set to that shape: an aspect taken from the source would
// now stretch the whole padded frame.
//
// Call after the aspect ratio has been set.
bool ApplyLetterBox(TOutputOptions& options, double sourceAspect, double frameAspect = 0.0);

}  // namespace vx
