#include "engine/ChannelMix.h"

namespace vx {

SwrContextPtr MakeMixingResampler(const AVChannelLayout& outLayout, AVSampleFormat outFormat, int outRate,
                                  int inChannels, int inRate) {
  // Copies: the library takes the layouts by non-const pointer.
  AVChannelLayout in{}, out{};
  ff::av_channel_layout_default(&in, inChannels);
  SwrContext* made = nullptr;
  int rc = ff::av_channel_layout_copy(&out, &outLayout);
  if (rc >= 0)
    rc = ff::swr_alloc_set_opts2(&made, &out, outFormat, outRate, &in, AV_SAMPLE_FMT_S16, inRate, 0, nullptr);
  ff::av_channel_layout_uninit(&in);
  ff::av_channel_layout_uninit(&out);
  SwrContextPtr swr(made);
  if (rc < 0 || !swr) return nullptr;
  // rematrix_maxval: the largest sum of an output channel's coefficients;
  // the library scales the whole matrix down to it. The mix levels are the
  // library's defaults, set again so that the rule does not move with them
  // (expressions, so that no locale's decimal sign gets into the text).
  if (ff::av_opt_set_int(swr.get(), "rematrix_maxval", 1, 0) < 0 ||
      ff::av_opt_set(swr.get(), "center_mix_level", "1/sqrt(2)", 0) < 0 ||
      ff::av_opt_set(swr.get(), "surround_mix_level", "1/sqrt(2)", 0) < 0 ||
      ff::av_opt_set_int(swr.get(), "lfe_mix_level", 0, 0) < 0 || ff::swr_init(swr.get()) < 0)
    return nullptr;
  return swr;
}

}  // namespace vx
