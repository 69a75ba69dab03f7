/*
 * Fits a picture of a given display aspect into a fixed even frame and splits the unused space
 * into even pads. FitLetterBox computes the picture size from the frame's pixel shape, and
 * ApplyLetterBox reads options.FrameSize, calls it, and writes the picture size and the four pads
 * back. When no frame aspect is given, ApplyLetterBox also records the frame's own shape as the
 * aspect ratio.
 */
#include "profiles/LetterBox.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "profiles/FrameGeometry.h"

namespace vx {

namespace {

// Nearest even value of at least 2.
int EvenAtLeastTwo(double value) {
  // 479 gives 480 (239.5 rounds away from zero). 0.4 rounds to 0 and is raised to 2.
  const int even = 2 * static_cast<int>(std::lround(value / 2.0));
  return even < 2 ? 2 : even;
}

// Splits an even total into two even parts, the first not larger.
void SplitPad(int total, int& first, int& second) {
  // A total of 6 gives 2 and 4, and 8 gives 4 and 4. The first part is even by construction, so
  // the second is even whenever the total is.
  first = (total / 4) * 2;
  second = total - first;
}

}  // namespace

std::optional<TLetterBox> FitLetterBox(int frameWidth, int frameHeight, double sourceAspect, double frameAspect) {
  if (frameWidth <= 0 || frameHeight <= 0 || frameWidth % 2 != 0 || frameHeight % 2 != 0) {
    return std::nullopt;
  }
  // The negated comparison also refuses a NaN source aspect.
  if (!(sourceAspect > 0.0) || !std::isfinite(sourceAspect) || !std::isfinite(frameAspect)) {
    return std::nullopt;
  }
  const double squareAspect = static_cast<double>(frameWidth) / frameHeight;
  if (!(frameAspect > 0.0)) frameAspect = squareAspect;
  // How wide one frame pixel is shown, relative to its height.
  const double pixelAspect = frameAspect / squareAspect;

  TLetterBox box;
  // For 720x576 at 4:3 with a 16:9 source: 720 × 1.0667 / 1.7778 = 432, leaving 144 rows split 72
  // and 72. The min keeps the picture inside the frame.
  if (sourceAspect >= frameAspect) {
    box.Width = frameWidth;
    box.Height = std::min(frameHeight, EvenAtLeastTwo(frameWidth * pixelAspect / sourceAspect));
  } else {
    box.Height = frameHeight;
    box.Width = std::min(frameWidth, EvenAtLeastTwo(frameHeight * sourceAspect / pixelAspect));
  }
  SplitPad(frameHeight - box.Height, box.PadTop, box.PadBottom);
  SplitPad(frameWidth - box.Width, box.PadLeft, box.PadRight);
  return box;
}

bool ApplyLetterBox(TOutputOptions& options, double sourceAspect, double frameAspect) {
  const auto frame = ParseFrameSize(options.FrameSize);
  if (!frame) return false;
  const auto box = FitLetterBox(frame->Width, frame->Height, sourceAspect, frameAspect);
  if (!box) return false;
  options.FrameSize = std::to_string(box->Width) + "x" + std::to_string(box->Height);
  options.PadTop = box->PadTop;
  options.PadBottom = box->PadBottom;
  options.PadLeft = box->PadLeft;
  options.PadRight = box->PadRight;
  if (!(frameAspect > 0.0)) {
    // This uses the frame as parsed before FrameSize was rewritten: 640x480 gives "1.3333".
    options.AspectRatio = FormatAspectRatio(static_cast<double>(frame->Width) / frame->Height);
  }
  return true;
}

}  // namespace vx
