/*
 * Test helpers that run a conversion and report its outcome as text, make test clips once and
 * reuse them, and read back what a media file holds through the FFmpeg libraries. The readers are
 * container and stream facts, the luma of the picture at a time, each stream's packet span and the
 * raw audio payload. Each reader opens the file through OpenMediaFile, which loads the libraries
 * first. Each returns an empty result when the file cannot be opened or lacks the stream it needs.
 */
#include "EngineTestSupport.h"

#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace vx::test {

// Returns "" when the run finished, "not finished" when it ended otherwise (a stop, say), or the
// error text. Input options go in before the input is opened and output options after it, and an
// option that throws comes back as its message. Start(false) runs inline, so the task has ended by
// the time it returns.
std::string RunConversion(TTestTask& task, const std::string& input, const std::string& output,
                          const TOptionList& options, const TOptionList& inputOptions) {
  try {
    for (const auto& [name, value] : inputOptions) task.SetOption(name, value);
    if (!task.OpenInputFile(input)) return task.ErrorText();
    for (const auto& [name, value] : options) task.SetOption(name, value);
  } catch (const std::exception& error) {
    return error.what();
  }
  if (!task.OpenOutputFile(output)) return task.ErrorText();
  task.Start(false);
  if (task.ExceptionRaised()) return task.ExceptionMessage();
  return task.Finished() ? "" : "not finished";
}

// A clip already under Name is reused as it stands. A new one is written under a temporary name
// carrying the process id and renamed only after success, so a partly written clip is never found
// under the final name.
std::string MadeClip(const std::string& name, const TestClipSpec& spec) {
  const std::filesystem::path dir = std::filesystem::path(TestOutputDir()) / "clips";
  std::filesystem::create_directories(dir);
  const std::filesystem::path path = dir / name;
  if (std::filesystem::exists(path)) return path.string();
  const std::filesystem::path temp = dir / ("part-" + std::to_string(::getpid()) + "-" + name);
  std::string error;
  if (!WriteTestClip(spec, temp.string(), error)) {
    std::filesystem::remove(temp);
    throw std::runtime_error("cannot make test clip " + name + ": " + error);
  }
  std::filesystem::rename(temp, path);
  return path.string();
}

InputContextPtr OpenMediaFile(const std::string& path) {
  LoadLibraries();
  AVFormatContext* raw = nullptr;
  if (ff::avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return nullptr;
  // Once open, the context is owned here, so it is closed even when reading stream info fails.
  InputContextPtr ic(raw);
  if (ff::avformat_find_stream_info(ic.get(), nullptr) < 0) return nullptr;
  return ic;
}

TMediaFacts ReadMediaFacts(const std::string& path) {
  TMediaFacts facts;
  const InputContextPtr ic = OpenMediaFile(path);
  if (!ic) return facts;
  facts.Opened = true;
  facts.Format = ic->iformat->name;
  // Unknown or non-positive durations read as 0; otherwise microseconds to seconds, e.g. 2500000
  // gives 2.5.
  facts.DurationSeconds = ic->duration > 0 ? ic->duration / double(AV_TIME_BASE) : 0;
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    const AVStream* st = ic->streams[i];
    const AVCodecParameters* par = st->codecpar;
    // Attached pictures such as cover art are not video streams here. Counts take in every stream,
    // but the details come from the first of each kind.
    if (par->codec_type == AVMEDIA_TYPE_VIDEO && !(st->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
      if (facts.VideoStreams++ == 0) {
        facts.Video = par->codec_id;
        facts.Width = par->width;
        facts.Height = par->height;
        facts.FrameRate = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
      }
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      if (facts.AudioStreams++ == 0) {
        facts.Audio = par->codec_id;
        facts.SampleRate = par->sample_rate;
        facts.Channels = par->ch_layout.nb_channels;
      }
    }
  }
  return facts;
}

// Width and Height are set only when a picture is found; otherwise the result is empty. A frame
// without a timestamp counts as time 0.
std::vector<uint8_t> DecodeLumaAt(const std::string& path, double seconds, int& width, int& height) {
  std::vector<uint8_t> luma;
  const InputContextPtr ic = OpenMediaFile(path);
  if (!ic) return luma;
  const int index = ff::av_find_best_stream(ic.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return luma;
  AVStream* st = ic->streams[index];
  AVCodecContextPtr dec(ff::avcodec_alloc_context3(ff::avcodec_find_decoder(st->codecpar->codec_id)));
  ff::avcodec_parameters_to_context(dec.get(), st->codecpar);
  if (ff::avcodec_open2(dec.get(), dec->codec, nullptr) < 0) return luma;
  AVPacketPtr pkt = MakePacket();
  AVFramePtr frame = MakeFrame();
  bool draining = false;
  while (true) {
    if (!draining) {
      if (ff::av_read_frame(ic.get(), pkt.get()) < 0) {
        draining = true;
        // At end of file a null packet drains the pictures the decoder still holds; the loop then
        // stops after that last receive pass.
        ff::avcodec_send_packet(dec.get(), nullptr);
      } else {
        if (pkt->stream_index == index) ff::avcodec_send_packet(dec.get(), pkt.get());
        ff::av_packet_unref(pkt.get());
      }
    }
    while (ff::avcodec_receive_frame(dec.get(), frame.get()) == 0) {
      const double t =
          frame->best_effort_timestamp == AV_NOPTS_VALUE ? 0 : frame->best_effort_timestamp * av_q2d(st->time_base);
      // The small margin keeps a frame stamped exactly at Seconds from being missed through
      // rounding in the time base conversion.
      if (t + 1e-6 >= seconds) {
        width = frame->width;
        height = frame->height;
        SwsContextPtr sws(ff::sws_getContext(width, height, static_cast<AVPixelFormat>(frame->format), width, height,
                                             AV_PIX_FMT_GRAY8, SWS_POINT, nullptr, nullptr, nullptr));
        luma.resize(static_cast<size_t>(width) * height);
        uint8_t* dst[4] = {luma.data(), nullptr, nullptr, nullptr};
        // A destination stride equal to the width leaves the gray rows packed with no padding.
        int lines[4] = {width, 0, 0, 0};
        ff::sws_scale(sws.get(), frame->data, frame->linesize, 0, height, dst, lines);
        return luma;
      }
      ff::av_frame_unref(frame.get());
    }
    if (draining) break;
  }
  return luma;
}

namespace {

// A packet's length in seconds when the container gives none.
double FallbackDuration(const AVStream* st, const AVPacket* pkt) {
  // Video: one frame period, e.g. 25/1 gives 0.04 s. Audio: frame_size samples, e.g. 1152 at 44100
  // Hz is about 0.026 s; else whole blocks, e.g. 4096 bytes with block_align 4 at 48000 Hz is 1024
  // samples, about 0.021 s.
  const AVCodecParameters* par = st->codecpar;
  if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
    const AVRational rate = st->avg_frame_rate.num ? st->avg_frame_rate : st->r_frame_rate;
    return rate.num ? av_q2d(av_inv_q(rate)) : 0;
  }
  if (par->sample_rate <= 0) return 0;
  if (par->frame_size > 0) return static_cast<double>(par->frame_size) / par->sample_rate;
  if (par->block_align > 0) return static_cast<double>(pkt->size / par->block_align) / par->sample_rate;
  return 0;
}

}  // namespace

// First is the earliest start and End the latest start plus length. Times are in seconds, counted
// over the best video and audio streams only. A missing stream leaves a negative index that no
// packet matches.
TPacketFacts ReadPacketFacts(const std::string& path) {
  TPacketFacts facts;
  const InputContextPtr ic = OpenMediaFile(path);
  if (!ic) return facts;
  const int video = ff::av_find_best_stream(ic.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const int audio = ff::av_find_best_stream(ic.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  AVPacketPtr pkt = MakePacket();
  while (ff::av_read_frame(ic.get(), pkt.get()) >= 0) {
    const int index = pkt->stream_index;
    TStreamPackets* s = index == video ? &facts.Video : index == audio ? &facts.Audio : nullptr;
    // pts falls back to dts, and packets with neither are skipped.
    const int64_t ts = pkt->pts != AV_NOPTS_VALUE ? pkt->pts : pkt->dts;
    if (s && ts != AV_NOPTS_VALUE) {
      const AVStream* st = ic->streams[index];
      const double start = static_cast<double>(ts) * av_q2d(st->time_base);
      const double length = pkt->duration > 0 ? static_cast<double>(pkt->duration) * av_q2d(st->time_base) :
                                                FallbackDuration(st, pkt.get());
      if (s->Count == 0 || start < s->First) s->First = start;
      if (s->Count == 0 || start + length > s->End) s->End = start + length;
      ++s->Count;
      s->Bytes += pkt->size;
    }
    ff::av_packet_unref(pkt.get());
  }
  return facts;
}

std::vector<uint8_t> ReadAudioPayload(const std::string& path) {
  std::vector<uint8_t> bytes;
  const InputContextPtr ic = OpenMediaFile(path);
  if (!ic) return bytes;
  const int audio = ff::av_find_best_stream(ic.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  AVPacketPtr pkt = MakePacket();
  while (ff::av_read_frame(ic.get(), pkt.get()) >= 0) {
    // Packet bytes are appended in file order; with no audio stream the result stays empty.
    if (pkt->stream_index == audio) bytes.insert(bytes.end(), pkt->data, pkt->data + pkt->size);
    ff::av_packet_unref(pkt.get());
  }
  return bytes;
}

std::string OutputPath(const std::string& name) { return TestOutputPath("engine", name); }

}  // namespace vx::test
