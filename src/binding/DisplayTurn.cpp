#include "binding/DisplayTurn.h"

#include <cstdlib>

#include "binding/FFmpegApi.h"

namespace vx {

// The matrix maps a source point (x, y) (y downwards) to the shown point
//   x' = a x + c y,  y' = b x + d y      (a = m[0], b = m[1], c = m[3], d = m[4])
// up to a translation. With a and d dominant the axes stay and a negative a
// or d mirrors them; with b and c dominant the axes swap: after a transpose
// (x, y) -> (y, x), a negative c mirrors left-right and a negative b
// top-bottom. A matrix for a clockwise display turn of 90 degrees (what
// phones held upright write) has b > 0 and c < 0: transpose, then mirror
// left-right, which is the clockwise turn.
TDisplayTurn DisplayTurnOf(const int32_t Matrix[9]) {
  TDisplayTurn turn;
  const int64_t a = Matrix[0], b = Matrix[1], c = Matrix[3], d = Matrix[4];
  if (a * d - b * c == 0) return turn;
  if (std::llabs(a) + std::llabs(d) >= std::llabs(b) + std::llabs(c)) {
    turn.HFlip = a < 0;
    turn.VFlip = d < 0;
  } else {
    turn.Transpose = true;
    turn.HFlip = c < 0;
    turn.VFlip = b < 0;
  }
  return turn;
}

TDisplayTurn StreamDisplayTurn(const AVStream* Stream) {
  if (!Stream) return {};
  size_t size = 0;
  const uint8_t* data = ff::av_stream_get_side_data(Stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
  if (!data || size < 9 * sizeof(int32_t)) return {};
  return DisplayTurnOf(reinterpret_cast<const int32_t*>(data));
}

std::string DisplayTurnFilters(const TDisplayTurn& turn) {
  if (turn.Transpose) {
    // transpose's directions are a transpose followed by: nothing
    // (cclock_flip), a left-right mirror (clock), a top-bottom mirror
    // (cclock), or both (clock_flip).
    if (turn.HFlip && turn.VFlip) return "transpose=clock_flip";
    if (turn.HFlip) return "transpose=clock";
    if (turn.VFlip) return "transpose=cclock";
    return "transpose=cclock_flip";
  }
  if (turn.HFlip && turn.VFlip) return "hflip,vflip";
  if (turn.HFlip) return "hflip";
  if (turn.VFlip) return "vflip";
  return "";
}

}  // namespace vx
