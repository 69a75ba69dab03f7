// How a video stream asks its pictures to be shown: the quarter turns and
// mirrors of its display matrix (AV_PKT_DATA_DISPLAYMATRIX side data, as
// phones write it), reduced to a transpose followed by flips.
#pragma once

#include <cstdint>
#include <string>

struct AVStream;

namespace vx {

struct TDisplayTurn {
  // Applied in this order to the decoded picture to make it upright: rows
  // become columns (a quarter turn's share), then the left-right and the
  // top-bottom mirror.
  bool Transpose = false;
  bool HFlip = false;
  bool VFlip = false;

  bool Any() const { return Transpose || HFlip || VFlip; }
  // The upright picture is the decoded one with width and height swapped.
  bool SwapsAxes() const { return Transpose; }
  bool operator==(const TDisplayTurn&) const = default;
};

// The turn a display matrix describes, rounded to the nearest quarter turn
// (matrices of other angles, scaled or sheared ones are taken at their
// nearest quarter turn). A singular matrix turns nothing.
TDisplayTurn DisplayTurnOf(const int32_t Matrix[9]);

// The turn of Stream's display matrix; none when it carries no matrix.
TDisplayTurn StreamDisplayTurn(const AVStream* Stream);

// The libavfilter chain that performs Turn ("transpose=clock", "hflip"),
// empty when it turns nothing.
std::string DisplayTurnFilters(const TDisplayTurn& Turn);

}  // namespace vx
