#include "EngineTestSupport.h"

#include <filesystem>

namespace vx::test {

TMediaFacts ReadMediaFacts(const std::string& path) {
  TMediaFacts facts;
  LoadLibraries();
  AVFormatContext* raw = nullptr;
  if (ff::avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return facts;
  InputContextPtr ic(raw);
  if (ff::avformat_find_stream_info(ic.get(), nullptr) < 0) return facts;
  facts.Opened = true;
  facts.Format = ic->iformat->name;
  facts.DurationSeconds = ic->duration > 0 ? ic->duration / double(AV_TIME_BASE) : 0;
  for (unsigned i = 0; i < ic->nb_streams; ++i) {
    const AVStream* st = ic->streams[i];
    const AVCodecParameters* par = st->codecpar;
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

std::vector<uint8_t> DecodeLumaAt(const std::string& path, double seconds, int& width, int& height) {
  std::vector<uint8_t> luma;
  AVFormatContext* raw = nullptr;
  if (ff::avformat_open_input(&raw, path.c_str(), nullptr, nullptr) < 0) return luma;
  InputContextPtr ic(raw);
  if (ff::avformat_find_stream_info(ic.get(), nullptr) < 0) return luma;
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
        ff::avcodec_send_packet(dec.get(), nullptr);
      } else {
        if (pkt->stream_index == index) ff::avcodec_send_packet(dec.get(), pkt.get());
        ff::av_packet_unref(pkt.get());
      }
    }
    while (ff::avcodec_receive_frame(dec.get(), frame.get()) == 0) {
      const double t = frame->best_effort_timestamp == AV_NOPTS_VALUE
                           ? 0
                           : frame->best_effort_timestamp * av_q2d(st->time_base);
      if (t + 1e-6 >= seconds) {
        width = frame->width;
        height = frame->height;
        SwsContextPtr sws(ff::sws_getContext(width, height, static_cast<AVPixelFormat>(frame->format), width, height,
                                             AV_PIX_FMT_GRAY8, SWS_POINT, nullptr, nullptr, nullptr));
        luma.resize(static_cast<size_t>(width) * height);
        uint8_t* dst[4] = {luma.data(), nullptr, nullptr, nullptr};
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

std::string OutputPath(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(TestOutputDir()) / "engine" / name;
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::remove(path);
  return path.string();
}

}  // namespace vx::test
