// Progress reports and the video statistics file.
#include <cmath>

#include "binding/FormatText.h"
#include "binding/MyUtil.h"
#include "engine/FFMpegException.h"
#include "engine/RunStages.h"

namespace vx {

// Reports at most once per ProgressPeriod, counted in av_gettime's microseconds; only a call that
// does report moves lastReportTime_ on.
void TReport::Progress(const TTranscodeTables& t) {
  const int64_t now = ff::av_gettime();
  if (now - lastReportTime_ <= task_.ProgressPeriod) return;
  lastReportTime_ = now;
  Report(t, TKind::rkProgress);
}

// The quantiser histogram and the PSNR of the first video stream.
std::string TReport::QualityText(const TOutputStreamEntry& ost, float quality, int frameNumber, TKind kind) {
  std::string text;
  const bool final = kind == TKind::rkFinal;
  // Each call counts the current quantiser once, into one of 52 bins, but only the first 32 bins
  // are printed, one hex digit each for log2(count+1): 15 counts give log2(16) = 4, so "4".
  if (s_.Report.QpHistogram) {
    const long qp = std::lround(quality);
    if (qp >= 0 && qp < 52) ++qpHistogram_[static_cast<size_t>(qp)];
    for (int j = 0; j < 32; ++j)
      text += FormatText("%X", static_cast<int>(std::lround(std::log2(static_cast<double>(qpHistogram_[j]) + 1))));
  }
  const AVCodecContext* enc = ost.Encoder;
  // PSNR needs an encoder that collects errors; stream copies have none.
  if (ost.StreamCopy || !(enc->flags & AV_CODEC_FLAG_PSNR)) return text;
  text += "PSNR=";
  double errorSum = 0, scaleSum = 0;
  const char planes[3] = {'Y', 'U', 'V'};
  for (int p = 0; p < 3; ++p) {
    // The final report uses the encoder's error summed over all frames and scales it by the frame
    // count; a progress report uses the last coded picture's error alone.
    const double error = final ? static_cast<double>(enc->error[p]) : static_cast<double>(ost.Coded.Error[p]);
    double scale = static_cast<double>(enc->width) * enc->height * 255.0 * 255.0;
    if (final) scale *= frameNumber;
    // Chroma planes are taken as a quarter of the luma area, so 1920x1080 gives 2073600·255² for Y
    // and a quarter of that for U and V.
    if (p) scale /= 4;
    errorSum += error;
    scaleSum += scale;
    text += FormatText("%c:%2.2f ", planes[p], -10.0 * std::log10(error / scale));
  }
  // The overall value divides summed errors by summed scales, so Y carries two thirds of the
  // weight (1 of 1.5).
  return text + FormatText("*:%2.2f ", -10.0 * std::log10(errorSum / scaleSum));
}

void TReport::Report(const TTranscodeTables& t, TKind kind) {
  if (m_.Outputs.empty()) return;
  // The size is that of the first output file; an unseekable one falls back to the current write
  // position, and anything still negative counts as 0.
  AVIOContext* pb = m_.Outputs[0].File->pb;
  int64_t totalSize = pb ? ff::avio_size(pb) : 0;
  if (totalSize < 0 && pb) totalSize = ff::avio_seek(pb, 0, SEEK_CUR);
  if (totalSize < 0) totalSize = 0;

  std::string text;
  // The -1 values stand for no video stream, and 1e10 for no time seen yet.
  int frameNumber = -1, fps = -1;
  float quality = -1.0f;
  double outputTime = 1e10;
  double sparseTime = 1e10;
  bool videoSeen = false;
  for (const TOutputStreamEntry& ost : t.OutputStreams) {
    const float q = ost.StreamCopy ? -1.0f : static_cast<float>(ost.Coded.Quality) / FF_QP2LAMBDA;
    if (ost.Encoder->codec_type == AVMEDIA_TYPE_VIDEO) {
      // Only the first video stream gives the frame, fps and quality; later video streams add just
      // their q.
      if (videoSeen) {
        text += FormatText("q=%2.1f ", q);
      } else {
        videoSeen = true;
        const double elapsed = static_cast<double>(ff::av_gettime() - t.StartTimeUs) / 1000000.0;
        frameNumber = ost.FrameNumber;
        // Without any video stream this never returns, and the report goes on with frame -1.
        if (frameNumber < 1) return;  // nothing to tell before the first picture
        // Rounded to the nearest frame per second: 250 frames in 10.2 s give 24.5 + 0.5, so 25. It
        // is 0 during the first second.
        fps = elapsed > 1 ? static_cast<int>(frameNumber / elapsed + 0.5) : 0;
        quality = q;
        text += FormatText("frame=%5d fps=%3d q=%3.1f ", frameNumber, fps, quality);
        if (kind == TKind::rkFinal) text += "L";
        text += QualityText(ost, quality, frameNumber, kind);
      }
    }
    const double time = static_cast<double>(ost.CurrentPts) * av_q2d(ost.Stream->time_base);
    double& least = IsSparse(ost) ? sparseTime : outputTime;
    // Each kind keeps the earliest positive time among its streams.
    if (time > 0 && time < least) least = time;
  }
  // Subtitle streams tell the time only when nothing else does: theirs
  // stands still from one cue to the next.
  if (outputTime >= 1e10) outputTime = sparseTime;
  // The floor of 0.01 s keeps the bitrate division finite, also when no stream has told a time.
  if (outputTime < 0.01) outputTime = 0.01;
  if (outputTime >= 1e10) outputTime = 0.01;
  Deliver(std::move(text), frameNumber, fps, quality, outputTime, totalSize, kind);
}

void TReport::Deliver(std::string text, int frameNumber, int fps, float quality, double outputTime, int64_t totalSize,
                      TKind kind) const {
  const bool final = kind == TKind::rkFinal;
  if (task_.OnProgress || s_.Verbosity > elError || final) {
    // In kbit/s: 1,250,000 bytes over 10 s give 1000.
    const double bitrate = static_cast<double>(totalSize) * 8 / outputTime / 1000.0;
    text += FormatText("size=%8.0fkB time=%0.2f bitrate=%6.1fkbits/s", totalSize / 1024.0, outputTime, bitrate);
    if (s_.Verbosity > elInfo) text += FormatText(" dup=%d drop=%d", counters_.DupFrames, counters_.DropFrames);
    // A progress callback takes the place of the log line; it gets the time in milliseconds.
    if (task_.OnProgress)
      task_.OnProgress(frameNumber, fps, static_cast<int>(outputTime * 1000), quality, static_cast<float>(bitrate),
                       totalSize, s_.Report.TotalDuration);
    else if (s_.Verbosity >= elError && task_.OnLog)
      task_.Log(elInfo, text);
  }
  if (final && s_.Verbosity >= elError && task_.OnLog) {
    const double raw = static_cast<double>(counters_.VideoSize + counters_.AudioSize + counters_.ExtraSize);
    // Nothing written: no overhead to tell, rather than a division by zero.
    const double overhead = raw > 0 ? (static_cast<double>(totalSize) - raw) * 100.0 / raw : 0.0;
    task_.Log(elInfo, FormatText("video:%1.0fkB audio:%1.0fkB global headers:%1.0fkB muxing overhead %f%%\r\n",
                                 counters_.VideoSize / 1024.0, counters_.AudioSize / 1024.0,
                                 counters_.ExtraSize / 1024.0, overhead));
  }
}

void TReport::VideoStats(const TOutputStreamEntry& ost, int frameSize) {
  // The file is opened on the first call, whatever the stream's type; failing to open it throws.
  if (!vstats_) {
    vstats_.reset(ff::my_fopen(s_.Report.VStatsFileName.c_str(), "w"));
    if (!vstats_) throw FFMpegException("fopen fail: " + s_.Report.VStatsFileName);
  }
  std::FILE* file = vstats_.get();
  const AVCodecContext* enc = ost.Encoder;
  if (enc->codec_type != AVMEDIA_TYPE_VIDEO) return;
  ff::my_fprintf(file, "frame= %5d q= %2.1f ", ost.FrameNumber, static_cast<double>(ost.Coded.Quality) / FF_QP2LAMBDA);
  if (enc->flags & AV_CODEC_FLAG_PSNR)
    ff::my_fprintf(file, "PSNR= %6.2f ",
                   -10.0 * std::log10(static_cast<double>(ost.Coded.Error[0]) /
                                      (static_cast<double>(enc->width) * enc->height * 255.0 * 255.0)));
  ff::my_fprintf(file, "f_size= %6d ", frameSize);
  double time = static_cast<double>(ost.SyncOpts) * av_q2d(enc->time_base);
  if (time < 0.01) time = 0.01;
  // One frame's bytes over one tick of the time base: 5000 bytes at 1/25 give 5000·8·25/1000 =
  // 1000 kbit/s.
  const double bitrate = frameSize * 8 / av_q2d(enc->time_base) / 1000.0;
  const double averageBitrate = static_cast<double>(counters_.VideoSize) * 8 / time / 1000.0;
  ff::my_fprintf(file, "s_size= %8.0fkB time= %0.3f br= %7.1fkbits/s avg_br= %7.1fkbits/s ",
                 static_cast<double>(counters_.VideoSize) / 1024, time, bitrate, averageBitrate);
  ff::my_fprintf(file, "type= %c\n", ff::av_get_picture_type_char(static_cast<AVPictureType>(ost.Coded.PictType)));
}

}  // namespace vx
