// Writing to the outputs: packets from the encoders and copied packets.
#include <algorithm>
#include <cstring>

#include "binding/MyUtil.h"
#include "engine/FFMpegException.h"
#include "engine/MediaFiles.h"
#include "engine/RunStages.h"

namespace vx {

void TOutputWriter::Write(TOutputStreamEntry& ost, AVPacket* pkt) {
  AVFormatContext* oc = m_.Outputs[ost.FileIndex].File;
  // Muxers refuse a decoding time that goes back (or, unless they allow
  // equal times, one that stays); such a packet (from a damaged input, or
  // audio whose source time stamps overlap) is nudged forward instead of
  // ending the task.
  if (!(oc->oformat->flags & AVFMT_NOTIMESTAMPS) && pkt->dts != AV_NOPTS_VALUE && ost.LastMuxDts != NO_TIMESTAMP) {
    const int64_t least = (oc->oformat->flags & AVFMT_TS_NONSTRICT) ? ost.LastMuxDts : ost.LastMuxDts + 1;
    if (pkt->dts < least) {
      pkt->dts = least;
      if (pkt->pts != AV_NOPTS_VALUE && pkt->pts < pkt->dts) pkt->pts = pkt->dts;
    }
  }
  if (pkt->dts != AV_NOPTS_VALUE) ost.LastMuxDts = pkt->dts;
  const int64_t end = pkt->pts != AV_NOPTS_VALUE ? pkt->pts + pkt->duration : pkt->dts;
  if (end != AV_NOPTS_VALUE && end > ost.CurrentPts) ost.CurrentPts = end;
  const int rc = ff::av_interleaved_write_frame(oc, pkt);
  if (rc < 0) throw FFMpegException(OpenErrorText("av_interleaved_write_frame()", rc) + " (" + AvErrorText(rc) + ")");
}

namespace {

// The quality, picture type and errors the encoder attached to its packet.
void TakeQualityStats(TCodedFrame& coded, const AVPacket* pkt) {
  size_t size = 0;
  const uint8_t* stats = ff::av_packet_get_side_data(pkt, AV_PKT_DATA_QUALITY_STATS, &size);
  if (!stats || size < 6) return;
  coded.Quality = static_cast<int>(stats[0] | stats[1] << 8 | stats[2] << 16 | static_cast<uint32_t>(stats[3]) << 24);
  coded.PictType = stats[4];
  const int errors = std::min<int>(stats[5], 4);
  for (int e = 0; e < errors && 8 + 8 * static_cast<size_t>(e) + 8 <= size; ++e)
    std::memcpy(&coded.Error[e], stats + 8 + 8 * e, 8);
}

}  // namespace

int TOutputWriter::Encode(TOutputStreamEntry& ost, AVFrame* frame) {
  AVCodecContext* enc = ost.Encoder;
  const char* failure = enc->codec_type == AVMEDIA_TYPE_VIDEO ? "Video encoding failed" : "Audio encoding failed";
  int rc = ff::avcodec_send_frame(enc, frame);
  if (rc == AVERROR_EOF) return 0;
  if (rc < 0) throw FFMpegException(failure);
  int written = 0;
  AVPacket* pkt = packet_.get();
  for (;;) {
    rc = ff::avcodec_receive_packet(enc, pkt);
    if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
    if (rc < 0) throw FFMpegException(failure);
    ost.Coded.Pts = pkt->pts;
    ost.Coded.KeyFrame = (pkt->flags & AV_PKT_FLAG_KEY) != 0;
    TakeQualityStats(ost.Coded, pkt);
    const int size = pkt->size;
    if (enc->codec_type == AVMEDIA_TYPE_VIDEO)
      counters_.VideoSize += size;
    else
      counters_.AudioSize += size;
    if (ost.LogFile && enc->stats_out) ff::my_fprintf(ost.LogFile.get(), "%s", enc->stats_out);
    pkt->stream_index = ost.StreamIndex;
    ff::av_packet_rescale_ts(pkt, enc->time_base, ost.Stream->time_base);
    Write(ost, pkt);
    ff::av_packet_unref(pkt);
    written += size;
  }
  return written;
}

}  // namespace vx
