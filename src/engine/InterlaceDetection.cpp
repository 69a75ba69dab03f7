#include "engine/InterlaceDetection.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "binding/FFmpegApi.h"

namespace vx {
namespace {

// The largest picture of an interlaced format (1920 x 1080, coded as 1088
// lines), with room for the odd larger capture.
constexpr int kLargestWidth = 2048;
constexpr int kLargestHeight = 1152;

// idet compares the lines around each one.
constexpr int kSmallestSide = 3;

// The comb ratio (CombRatio) from which a picture counts as combed.
constexpr double kCombed = 1.0;

int MetadataCount(const AVFrame* frame, const char* key) {
  const AVDictionaryEntry* entry = ff::av_dict_get(frame->metadata, key, nullptr, 0);
  return entry ? std::atoi(entry->value) : 0;
}

// How much more a picture's lines differ from the lines next to them than
// from the lines two apart (luma, every second column): the comb that two
// fields taken at different times leave where something moves adds detail
// at the finest vertical scale, one line, that no field of its own has.
// Progressive pictures measure about 0.3 to 0.75 (a hard edge 0.5), a
// combed moving scene well above 1. Negative when the luma is not a plane
// of its own (packed or RGB formats) or the picture has under 5 lines.
double CombRatio(const AVFrame* picture) {
  if (picture->height < 5) return -1;
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture->format));
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BE)) ||
      desc->nb_components < 1)
    return -1;
  const AVComponentDescriptor& luma = desc->comp[0];
  const int bytes = luma.depth > 8 ? 2 : 1;
  if (luma.plane != 0 || luma.step != bytes || luma.offset != 0) return -1;
  const auto sample = [picture, bytes](int x, int y) -> int {
    const uint8_t* row = picture->data[0] + static_cast<ptrdiff_t>(y) * picture->linesize[0];
    return bytes == 1 ? row[x] : reinterpret_cast<const uint16_t*>(row)[x];
  };
  double lines = 0, fields = 0;
  for (int y = 2; y + 2 < picture->height; ++y)
    for (int x = 0; x < picture->width; x += 2) {
      const int twice = 2 * sample(x, y);
      lines += std::abs(twice - sample(x, y - 1) - sample(x, y + 1));
      fields += std::abs(twice - sample(x, y - 2) - sample(x, y + 2));
    }
  if (fields > 0) return lines / fields;
  return lines > 0 ? kCombed * 2 : 0;  // only single lines differ: all comb; no vertical detail: none
}

}  // namespace

bool TInterlaceDetection::Start(const AVFrame* picture) {
  graph_.Reset();
  held_.clear();
  combRatios_.clear();
  interlaced_ = progressive_ = 0;
  if (picture->width > kLargestWidth || picture->height > kLargestHeight || picture->width < kSmallestSide ||
      picture->height < kSmallestSide || !ff::avfilter_get_by_name("idet"))
    return false;
  // The "multiple" counts that idet writes into each picture's metadata
  // weigh each picture against its neighbours: steadier than its verdicts
  // on single pictures.
  return graph_.Build(picture, AVRational{1, AV_TIME_BASE}, "idet");
}

bool TInterlaceDetection::Add(const AVFrame* picture) {
  if (!graph_.Takes(picture)) return false;
  AVFramePtr copy = MakeFrame();
  if (!copy || ff::av_frame_ref(copy.get(), picture) < 0) return false;
  if (!graph_.Send(copy.get())) return false;
  held_.push_back(std::move(copy));
  const double ratio = CombRatio(picture);
  if (ratio >= 0) combRatios_.push_back(ratio);
  Count();
  return true;
}

void TInterlaceDetection::Count() {
  while (graph_.Receive(out_.get())) {
    interlaced_ =
        MetadataCount(out_.get(), "lavfi.idet.multiple.tff") + MetadataCount(out_.get(), "lavfi.idet.multiple.bff");
    progressive_ = MetadataCount(out_.get(), "lavfi.idet.multiple.progressive");
    ff::av_frame_unref(out_.get());
  }
}

bool TInterlaceDetection::Finish(std::vector<AVFramePtr>& pictures) {
  // The end of the input makes idet give out the picture it holds.
  if (graph_.Send(nullptr)) Count();
  const int examined = static_cast<int>(held_.size());
  // idet alone takes smooth motion in flat synthetic pictures (test
  // patterns, graphics) for fields: the pictures must show the comb too.
  std::sort(combRatios_.begin(), combRatios_.end());
  const bool combed = combRatios_.empty() || combRatios_[combRatios_.size() / 2] >= kCombed;
  const bool interlaced =
      graph_.Built() && interlaced_ >= std::max(2, examined / 4) && interlaced_ > 2 * progressive_ && combed;
  pictures = std::move(held_);
  held_.clear();
  combRatios_.clear();
  graph_.Reset();
  interlaced_ = progressive_ = 0;
  return interlaced;
}

}  // namespace vx
