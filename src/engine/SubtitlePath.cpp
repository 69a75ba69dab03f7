// Subtitle output: a decoded subtitle is encoded (DVB subtitles twice: one
// packet draws the picture, the next clears it) and written.
#include <cstring>

#include "engine/RunStages.h"

namespace vx {

void TSubtitlePath::Output(TOutputStreamEntry& ost, int output, const TInputStreamEntry& ist, AVSubtitle& subtitle,
                           int64_t pts) {
  // With no pts there is no time to give the packets, so the subtitle is dropped after an error
  // line and nothing is written.
  if (pts == AV_NOPTS_VALUE) {
    events_.Log(elError, "Subtitle packets must have a pts");
    return;
  }
  const bool dvb = ost.Encoder->codec_id == AV_CODEC_ID_DVB_SUBTITLE;
  // DVB takes two passes. The first encodes the rectangles. The second encodes the same subtitle
  // with no rectangles, which gives the packet that clears it. num_rects stays 0 in the caller's
  // subtitle afterwards.
  for (int pass = 0; pass < (dvb ? 2 : 1); ++pass) {
    if (pass == 1) subtitle.num_rects = 0;  // the second packet clears the picture
    const int size =
        ff::avcodec_encode_subtitle(ost.Encoder, buffer_.data(), static_cast<int>(buffer_.size()), &subtitle);
    if (size < 0) {
      events_.Log(elError, "Subtitle encoding failed");
      return;
    }
    AVPacketPtr out = MakePacket();
    if (!out || ff::av_new_packet(out.get(), size) < 0) return;
    std::memcpy(out->data, buffer_.data(), static_cast<size_t>(size));
    out->stream_index = ost.StreamIndex;
    out->pts = ff::av_rescale_q(pts, ist.Stream->time_base, ost.Stream->time_base);
    // For DVB the display times count in milliseconds, and multiplying by 90 gives 90 kHz ticks.
    // For example, an end_display_time of 2000 becomes 180000 ticks at 1/90000, so the clearing
    // packet comes 2 s after the source pts.
    if (dvb)
      out->pts += ff::av_rescale_q(
          90 * static_cast<int64_t>(pass == 0 ? subtitle.start_display_time : subtitle.end_display_time),
          AVRational{1, 90000}, ost.Stream->time_base);
    else {
      // Other encoders get one packet, shifted by the start time and lasting from start to end
      // display time, all in milliseconds.
      out->duration = ff::av_rescale_q(subtitle.end_display_time - subtitle.start_display_time, AVRational{1, 1000},
                                       ost.Stream->time_base);
      out->pts += ff::av_rescale_q(subtitle.start_display_time, AVRational{1, 1000}, ost.Stream->time_base);
    }
    // Subtitle packets carry equal dts and pts.
    out->dts = out->pts;
    writer_.Write(ost, output, out.get());
    // Counts packets, not subtitles, so a DVB subtitle adds two.
    ++ost.FrameNumber;
  }
}

}  // namespace vx
