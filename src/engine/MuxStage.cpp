// The muxing stage: video encoding of the finished pictures (with the copies
// the synchronisation asked for), the end of each video encoder, the video
// statistics file, and the packets the other stages hand on, written in the
// order they were made.
#include <cmath>

#include "binding/MyUtil.h"
#include "engine/FFMpegException.h"
#include "engine/RunStages.h"

namespace vx {

void TVideoStatsFile::Write(const TOutputStreamEntry& ost, int frameSize, int frameNumber, int64_t syncOpts) {
  if (!file_) {
    file_.reset(ff::my_fopen(s_.Report.VStatsFileName.c_str(), "w"));
    if (!file_) throw FFMpegException("fopen fail: " + s_.Report.VStatsFileName);
  }
  std::FILE* file = file_.get();
  const AVCodecContext* enc = ost.Encoder;
  if (enc->codec_type != AVMEDIA_TYPE_VIDEO) return;
  const TCodedFrame& coded = ost.Mux.Coded;
  ff::my_fprintf(file, "frame= %5d q= %2.1f ", frameNumber, static_cast<double>(coded.Quality.Load()) / FF_QP2LAMBDA);
  if (enc->flags & AV_CODEC_FLAG_PSNR)
    ff::my_fprintf(file, "PSNR= %6.2f ",
                   -10.0 * std::log10(static_cast<double>(coded.Error[0].Load()) /
                                      (static_cast<double>(enc->width) * enc->height * 255.0 * 255.0)));
  ff::my_fprintf(file, "f_size= %6d ", frameSize);
  double time = static_cast<double>(syncOpts) * av_q2d(enc->time_base);
  if (time < 0.01) time = 0.01;
  const double bitrate = frameSize * 8 / av_q2d(enc->time_base) / 1000.0;
  const auto videoSize = static_cast<double>(tally_.VideoSize.load());
  const double averageBitrate = videoSize * 8 / time / 1000.0;
  ff::my_fprintf(file, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ", videoSize / 1024, time,
                 bitrate, averageBitrate);
  ff::my_fprintf(file, "type= %c\n", ff::av_get_picture_type_char(static_cast<AVPictureType>(coded.PictType)));
}

void TMuxStage::Handle(TStageItem&& item) {
  switch (item.Kind) {
    case TStageItem::TKind::ikEncode:
      Encode(item.Output, std::move(item.Frame), item.Copies);
      break;
    case TStageItem::TKind::ikFlush:
      Flush(item.Output, item.Copies);
      break;
    case TStageItem::TKind::ikPacket:
      writer_.Mux(t_.OutputStreams[item.Output].FileIndex, item.Packet.get());
      break;
    case TStageItem::TKind::ikPicture:
      break;  // pictures go to the picture stage
  }
}

// Copies.Count copies of Frame from Copies.First on; a stop request ends a
// run of duplicates after the current copy. Returns the bytes of the last
// copy that gave a packet (0: none).
int TMuxStage::EncodeCopies(int output, AVFrame* frame, TStageItem::TCopies copies) {
  TOutputStreamEntry& ost = t_.OutputStreams[output];
  int encodedSize = 0;
  for (int i = 0; i < copies.Count; ++i) {
    if (i > 0 && events_.StopRequested()) break;
    frame->pts = copies.First + i;
    const int size = writer_.Encode(ost, output, frame);
    if (size > 0) encodedSize = size;
  }
  return encodedSize;
}

void TMuxStage::Encode(int output, AVFramePtr frame, TStageItem::TCopies copies) {
  const int size = EncodeCopies(output, frame.get(), copies);
  if (!s_.Report.VStatsFileName.empty() && size > 0)
    stats_.Write(t_.OutputStreams[output], size, copies.FrameNumber, copies.First + copies.Count);
  // The frame keeps its references until the next picture: the end of the
  // stream may still repeat it.
  last_[output] = std::move(frame);
}

// At the end of the source the last picture is repeated as the reading
// stage's synchronisation asked (not after a stop request); then the
// encoder gives out what it still holds.
void TMuxStage::Flush(int output, TStageItem::TCopies copies) {
  TOutputStreamEntry& ost = t_.OutputStreams[output];
  const auto last = last_.find(output);
  if (last != last_.end()) {
    if (last->second && !events_.StopRequested()) EncodeCopies(output, last->second.get(), copies);
    last_.erase(last);
  }
  // An encoder that never got a picture holds nothing to give out, and some
  // (libsvtav1) wait forever for the end of a stream that had no picture;
  // closing it ends its stream.
  if (ost.Encoder->frame_number > 0) writer_.Encode(ost, output, nullptr);
}

}  // namespace vx
