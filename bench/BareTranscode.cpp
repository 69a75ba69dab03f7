/*
 * Runs one conversion directly over the codec libraries. BarePipeline first opens the input and a
 * decoder for each stream the job uses, then builds the output with matching encoders from those
 * decoders' settings and writes the header. It then moves packets through decode, scaling or
 * sample conversion, encode and the interleaved muxer write. Each used stream keeps its state in a
 * StreamPath, and two reused packets carry data in and out. Order matters: OpenInput must precede
 * OpenOutput, and draining runs decoders, then the audio converter, then encoders. Allocation
 * counts cover only the packet loop.
 */
#include "BareTranscode.h"

#include <array>
#include <cstdlib>

#include "HeapCounter.h"
#include "binding/FFmpegPtr.h"
#include "engine/EncoderFormat.h"

namespace vx::bench {
namespace {

// Stores "what: library text" in `error` and returns false, so a failure site can `return
// Fail(...)` in one step.
bool Fail(std::string& error, const std::string& what, int code) {
  error = what + ": " + AvErrorText(code);
  return false;
}

// One decoded stream feeding one encoded stream.
struct StreamPath {
  // Stays null when the stream is unused; OpenOutput and Transcode test it to tell whether this
  // path is active.
  AVStream* source = nullptr;
  AVCodecContextPtr decoder;
  AVCodecContextPtr encoder;
  AVStream* stream = nullptr;  // in the output
  AVFramePtr decoded;
  // Video: the scaler and its picture, made when the decoded pictures'
  // size or format differ from the encoder's.
  SwsContextPtr scaler;
  AVFramePtr scaled;
  // Audio: the conversion to the encoder's format and the frame it fills.
  SwrContextPtr converter;
  AVFramePtr frame;
  // Either the encoder's fixed frame size or 1024 when it accepts any size; `filled` is the write
  // offset into `frame`, and `nextPts` advances by each frame's sample count.
  int frameSize = 0;    // samples per encoder frame
  int filled = 0;       // samples already in `frame`
  int64_t nextPts = 0;  // encoder time base
};

// Holds references to the caller's job, counts and error text, which must outlive the pipeline.
class BarePipeline {
 public:
  BarePipeline(const BareJob& job, BareCounts& counts, std::string& error)
      : job_(job), counts_(counts), error_(error) {}

  // Short-circuits at the first failing stage; that stage has already set error_.
  bool Run(const std::string& input, const std::string& output) {
    return OpenInput(input) && OpenOutput(output) && Transcode();
  }

 private:
  bool OpenInput(const std::string& path) {
    AVFormatContext* raw = nullptr;
    int rc = ff::avformat_open_input(&raw, path.c_str(), nullptr, nullptr);
    if (rc < 0) return Fail(error_, "open " + path, rc);
    // Taken into input_ before the next call can fail, so the opened context has an owner from
    // here on.
    input_.reset(raw);
    rc = ff::avformat_find_stream_info(raw, nullptr);
    if (rc < 0) return Fail(error_, "stream information of " + path, rc);
    // An empty encoder name yields -1, which leaves that stream unused; a negative result from
    // av_find_best_stream (no such stream) is skipped the same way by the `>= 0` checks below.
    const int videoIndex =
        job_.videoEncoder.empty() ? -1 : ff::av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audioIndex =
        job_.audioEncoder.empty() ? -1 : ff::av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    for (unsigned s = 0; s < raw->nb_streams; ++s)
      if (static_cast<int>(s) != videoIndex && static_cast<int>(s) != audioIndex)
        raw->streams[s]->discard = AVDISCARD_ALL;
    if (videoIndex >= 0 && !OpenDecoder(raw->streams[videoIndex], video_)) return false;
    if (audioIndex >= 0 && !OpenDecoder(raw->streams[audioIndex], audio_)) return false;
    // For example, an audio-only job on a file without audio ends here.
    if (!video_.source && !audio_.source) {
      error_ = path + ": no stream to convert";
      return false;
    }
    return true;
  }

  bool OpenDecoder(AVStream* source, StreamPath& path) {
    const AVCodec* codec = ff::avcodec_find_decoder(source->codecpar->codec_id);
    if (!codec) {
      error_ = "no decoder for stream " + std::to_string(source->index);
      return false;
    }
    path.decoder.reset(ff::avcodec_alloc_context3(codec));
    int rc = ff::avcodec_parameters_to_context(path.decoder.get(), source->codecpar);
    if (rc < 0) return Fail(error_, "decoder parameters", rc);
    // Makes best_effort_timestamp come out in the source stream's time base, which HandlePicture
    // rescales from.
    path.decoder->pkt_timebase = source->time_base;
    rc = ff::avcodec_open2(path.decoder.get(), codec, nullptr);
    if (rc < 0) return Fail(error_, std::string("open decoder ") + codec->name, rc);
    path.source = source;
    path.decoded = MakeFrame();
    return true;
  }

  // The muxer is guessed from the file name. Encoders are opened and streams added before the file
  // is opened and the header written, since the header needs every stream's parameters.
  bool OpenOutput(const std::string& path) {
    AVFormatContext* raw = nullptr;
    int rc = ff::avformat_alloc_output_context2(&raw, nullptr, nullptr, path.c_str());
    if (rc < 0 || !raw) return Fail(error_, "output format for " + path, rc);
    output_.reset(raw);
    if (video_.source && !OpenVideoEncoder()) return false;
    if (audio_.source && !OpenAudioEncoder()) return false;
    rc = ff::avio_open(&raw->pb, path.c_str(), AVIO_FLAG_WRITE);
    if (rc < 0) return Fail(error_, "open " + path, rc);
    rc = ff::avformat_write_header(raw, nullptr);
    if (rc < 0) return Fail(error_, "header of " + path, rc);
    // Kept separate: Encode fills `encoded_` while `packet_` still holds the packet being decoded.
    packet_ = MakePacket();
    encoded_ = MakePacket();
    return true;
  }

  const AVCodec* NewEncoder(const std::string& name, StreamPath& path) {
    const AVCodec* codec = ff::avcodec_find_encoder_by_name(name.c_str());
    if (!codec) {
      error_ = "no encoder " + name;
      return nullptr;
    }
    path.encoder.reset(ff::avcodec_alloc_context3(codec));
    path.encoder->thread_count = 1;  // the engine's default
    // Must be set before avcodec_open2 in AddOutputStream, so the encoder puts its headers into
    // extradata for the container.
    if (output_->oformat->flags & AVFMT_GLOBALHEADER) path.encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    return codec;
  }

  bool AddOutputStream(StreamPath& path, const AVCodec* codec) {
    // The encoder is opened before its parameters are copied, so the stream gets the final
    // settings and extradata. The muxer may change the stream time base at write_header, which is
    // why Encode rescales to the stream's own time base.
    int rc = ff::avcodec_open2(path.encoder.get(), codec, nullptr);
    if (rc < 0) return Fail(error_, std::string("open encoder ") + codec->name, rc);
    path.stream = ff::avformat_new_stream(output_.get(), nullptr);
    if (!path.stream) return Fail(error_, "new stream", AVERROR(ENOMEM));
    rc = ff::avcodec_parameters_from_context(path.stream->codecpar, path.encoder.get());
    if (rc < 0) return Fail(error_, "stream parameters", rc);
    path.stream->time_base = path.encoder->time_base;
    return true;
  }

  bool OpenVideoEncoder() {
    const AVCodec* codec = NewEncoder(job_.videoEncoder, video_);
    if (!codec) return false;
    AVCodecContext* enc = video_.encoder.get();
    const AVCodecContext* dec = video_.decoder.get();
    enc->width = job_.width ? job_.width : dec->width;
    enc->height = job_.height ? job_.height : dec->height;
    // The source's rate: the jobs use encoders that take any rate.
    AVRational fps = video_.source->r_frame_rate.num ? video_.source->r_frame_rate : video_.source->avg_frame_rate;
    if (!fps.num || !fps.den) fps = AVRational{25, 1};
    // One tick per frame: 25/1 gives 1/25, and 30000/1001 gives 1001/30000.
    enc->time_base = AVRational{fps.den, fps.num};
    enc->framerate = fps;
    enc->pix_fmt = dec->pix_fmt;
    // Keeps the decoder's format if the encoder lists it, otherwise takes the first listed one.
    // For example, 10-bit input to an encoder that lists only yuv420p becomes yuv420p, and
    // HandlePicture then converts every picture.
    if (codec->pix_fmts) {
      bool supported = false;
      for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) supported |= *f == enc->pix_fmt;
      if (!supported) enc->pix_fmt = codec->pix_fmts[0];
    } else if (enc->pix_fmt == AV_PIX_FMT_NONE) {
      enc->pix_fmt = AV_PIX_FMT_YUV420P;
    }
    if (job_.videoBitRate > 0) enc->bit_rate = job_.videoBitRate;
    if (!AddOutputStream(video_, codec)) return false;
    video_.stream->avg_frame_rate = fps;
    return true;
  }

  bool OpenAudioEncoder() {
    const AVCodec* codec = NewEncoder(job_.audioEncoder, audio_);
    if (!codec) return false;
    AVCodecContext* enc = audio_.encoder.get();
    const AVCodecContext* dec = audio_.decoder.get();
    enc->sample_rate = job_.sampleRate ? job_.sampleRate : dec->sample_rate;
    // A channel count gives the library's default layout for it, for example 2 gives stereo.
    ff::av_channel_layout_default(&enc->ch_layout, job_.channels ? job_.channels : dec->ch_layout.nb_channels);
    PickAudioEncoderFormat(enc, codec);
    if (job_.audioBitRate > 0) enc->bit_rate = job_.audioBitRate;
    if (!AddOutputStream(audio_, codec)) return false;
    // A frame_size of 0 or 1, or the variable-size capability, means any size is accepted, so 1024
    // samples are used per frame.
    const bool variable = enc->frame_size <= 1 || (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE);
    audio_.frameSize = variable ? 1024 : enc->frame_size;
    audio_.frame = MakeFrame();
    AVFrame* frame = audio_.frame.get();
    frame->format = enc->sample_fmt;
    frame->sample_rate = enc->sample_rate;
    frame->nb_samples = audio_.frameSize;
    ff::av_channel_layout_copy(&frame->ch_layout, &enc->ch_layout);
    // Allocates planes sized from the frame's format, layout and nb_samples set above.
    const int rc = ff::av_frame_get_buffer(frame, 0);
    if (rc < 0) return Fail(error_, "audio frame", rc);
    return true;
  }

  bool Transcode() {
    AVPacket* pkt = packet_.get();
    // Counted only across the read loop; opening and draining are left out of the loop figures.
    const unsigned long long heapStart = heap_allocations();
    const unsigned long long cxxStart = cxx_allocations();
    int rc;
    while ((rc = ff::av_read_frame(input_.get(), pkt)) >= 0) {
      bool ok = true;
      if (video_.source && pkt->stream_index == video_.source->index) {
        ++counts_.packetsRead;
        ok = Decode(video_, pkt);
      } else if (audio_.source && pkt->stream_index == audio_.source->index) {
        ++counts_.packetsRead;
        ok = Decode(audio_, pkt);
      }
      // Unreferenced before the error check, so the read packet never carries into the next
      // av_read_frame.
      ff::av_packet_unref(pkt);
      if (!ok) return false;
    }
    // The loop ends on any negative code; only end of file counts as success.
    if (rc != AVERROR_EOF) return Fail(error_, "read", rc);
    counts_.loopHeapAllocations = heap_allocations() - heapStart;
    counts_.loopCxxAllocations = cxx_allocations() - cxxStart;

    // Drain: decoders, then what the audio conversion holds, then encoders.
    if (video_.source && !(Decode(video_, nullptr) && Encode(video_, nullptr))) return false;
    if (audio_.source && !(Decode(audio_, nullptr) && FinishAudio() && Encode(audio_, nullptr))) return false;
    rc = ff::av_write_trailer(output_.get());
    if (rc < 0) return Fail(error_, "trailer", rc);
    return true;
  }

  // Sends one packet (null: the end) and handles every frame it gives.
  bool Decode(StreamPath& path, const AVPacket* pkt) {
    // A null packet puts the decoder into draining; the loop then returns at AVERROR_EOF.
    int rc = ff::avcodec_send_packet(path.decoder.get(), pkt);
    // A damaged packet is skipped, as a player would.
    if (rc == AVERROR_INVALIDDATA) return true;
    if (rc < 0) return Fail(error_, "decode", rc);
    AVFrame* frame = path.decoded.get();
    for (;;) {
      rc = ff::avcodec_receive_frame(path.decoder.get(), frame);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
      if (rc < 0) return Fail(error_, "decode", rc);
      // Chooses the handler by comparing the address with video_.
      const bool ok = &path == &video_ ? HandlePicture(frame) : HandleSamples(frame);
      ff::av_frame_unref(frame);
      if (!ok) return false;
    }
  }

  bool HandlePicture(AVFrame* picture) {
    AVCodecContext* enc = video_.encoder.get();
    AVFrame* send = picture;
    // The scaler is made once, from the first picture that differs from the encoder's settings.
    if (picture->width != enc->width || picture->height != enc->height || picture->format != enc->pix_fmt) {
      if (!video_.scaler) {
        video_.scaler.reset(ff::sws_getContext(picture->width, picture->height,
                                               static_cast<AVPixelFormat>(picture->format), enc->width, enc->height,
                                               enc->pix_fmt, SWS_BICUBIC, nullptr, nullptr, nullptr));
        video_.scaled = MakeFrame();
        video_.scaled->format = enc->pix_fmt;
        video_.scaled->width = enc->width;
        video_.scaled->height = enc->height;
        if (!video_.scaler || ff::av_frame_get_buffer(video_.scaled.get(), 0) < 0)
          return Fail(error_, "scaler", AVERROR(EINVAL));
      }
      AVFrame* scaled = video_.scaled.get();
      // The encoder may still hold the last picture.
      int rc = ff::av_frame_make_writable(scaled);
      if (rc < 0) return Fail(error_, "scaled picture", rc);
      ff::sws_scale(video_.scaler.get(), picture->data, picture->linesize, 0, picture->height, scaled->data,
                    scaled->linesize);
      ff::av_frame_copy_props(scaled, picture);
      send = scaled;
    }
    // Rescaled from source to encoder ticks: with a 1/12800 source time base and a 1/25 encoder, a
    // timestamp of 512 becomes 1. Without a timestamp, the count of pictures sent so far serves,
    // which is already in per-frame ticks.
    send->pts = picture->best_effort_timestamp == AV_NOPTS_VALUE ?
                    counts_.videoFrames :
                    ff::av_rescale_q(picture->best_effort_timestamp, video_.source->time_base, enc->time_base);
    // The decoder's picture type would force the encoder's choice.
    send->pict_type = AV_PICTURE_TYPE_NONE;
    send->quality = enc->global_quality;
    ++counts_.videoFrames;
    return Encode(video_, send);
  }

  // Converts the samples straight into the encoder's frame; what does not
  // fit waits in the converter for the next frame.
  bool HandleSamples(const AVFrame* samples) {
    if (!audio_.converter) {
      AVCodecContext* enc = audio_.encoder.get();
      AVChannelLayout in{};
      // An unspecified channel order is replaced by the default layout for the channel count, so
      // the converter always gets a usable layout.
      if (samples->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        ff::av_channel_layout_default(&in, samples->ch_layout.nb_channels);
      else
        ff::av_channel_layout_copy(&in, &samples->ch_layout);
      SwrContext* swr = nullptr;
      const int rc =
          ff::swr_alloc_set_opts2(&swr, &enc->ch_layout, enc->sample_fmt, enc->sample_rate, &in,
                                  static_cast<AVSampleFormat>(samples->format), samples->sample_rate, 0, nullptr);
      ff::av_channel_layout_uninit(&in);
      audio_.converter.reset(swr);
      if (rc < 0 || ff::swr_init(swr) < 0) return Fail(error_, "audio conversion", rc < 0 ? rc : AVERROR(EINVAL));
    }
    return FillAudioFrames(const_cast<const uint8_t**>(samples->extended_data), samples->nb_samples, false);
  }

  // With `in` null the converter gives out what it still holds (the end).
  bool FillAudioFrames(const uint8_t** in, int count, bool last) {
    AVFrame* frame = audio_.frame.get();
    const int channels = frame->ch_layout.nb_channels;
    const auto format = static_cast<AVSampleFormat>(frame->format);
    const bool planar = ff::av_sample_fmt_is_planar(format);
    // Packed formats interleave all channels in one plane, so one sample spans every channel. For
    // s16 stereo, 2 × 2 = 4 bytes, and filled = 100 gives an offset of 400; planar fltp has 4
    // bytes in each of two planes.
    const int bytesPerSample = ff::av_get_bytes_per_sample(format) * (planar ? 1 : channels);
    const int planes = planar ? channels : 1;
    for (;;) {
      // Made writable only when a fresh frame starts, because the encoder may still hold the
      // previous one. A partly filled frame has not been sent yet.
      if (audio_.filled == 0) {
        const int rc = ff::av_frame_make_writable(frame);
        if (rc < 0) return Fail(error_, "audio frame", rc);
      }
      std::array<uint8_t*, AV_NUM_DATA_POINTERS> out{};
      for (int p = 0; p < planes && p < AV_NUM_DATA_POINTERS; ++p)
        out[p] = frame->extended_data[p] + static_cast<ptrdiff_t>(audio_.filled) * bytesPerSample;
      // Asks for at most the space left in the frame; what does not fit stays buffered in the
      // converter.
      const int got = ff::swr_convert(audio_.converter.get(), out.data(), audio_.frameSize - audio_.filled, in, count);
      if (got < 0) return Fail(error_, "audio conversion", got);
      // The rest of the input is now buffered in the converter; later calls
      // only take from there (a non-null input with no samples keeps the
      // converter from flushing before the end).
      count = 0;
      audio_.filled += got;
      // A full frame is sent and the loop pulls more buffered samples. A short result means the
      // converter is empty, and at the end the partial frame is sent.
      if (audio_.filled < audio_.frameSize) return last ? SendLastAudioFrame() : true;
      if (!SendAudioFrame()) return false;
    }
  }

  bool SendAudioFrame() {
    AVFrame* frame = audio_.frame.get();
    frame->pts = audio_.nextPts;
    // Pts counts samples: frames of 1152 get 0, 1152, 2304, and so on.
    audio_.nextPts += frame->nb_samples;
    // Reset before encoding so the next FillAudioFrames pass starts a fresh frame.
    audio_.filled = 0;
    ++counts_.audioFrames;
    return Encode(audio_, frame);
  }

  bool SendLastAudioFrame() {
    if (audio_.filled == 0) return true;
    AVFrame* frame = audio_.frame.get();
    const AVCodec* codec = audio_.encoder->codec;
    // Encoders that take a short or variable last frame get only the filled samples; the rest get
    // the frame padded with silence to full size.
    if (codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) {
      frame->nb_samples = audio_.filled;
    } else {
      ff::av_samples_set_silence(frame->extended_data, audio_.filled, audio_.frameSize - audio_.filled,
                                 frame->ch_layout.nb_channels, static_cast<AVSampleFormat>(frame->format));
    }
    return SendAudioFrame();
  }

  bool FinishAudio() {
    // No converter means no audio frame was ever decoded, so nothing is buffered.
    if (!audio_.converter) return true;
    return FillAudioFrames(nullptr, 0, true);
  }

  // Hands one frame (null: the end) to the encoder and writes every packet.
  bool Encode(StreamPath& path, AVFrame* frame) {
    AVCodecContext* enc = path.encoder.get();
    int rc = ff::avcodec_send_frame(enc, frame);
    // AVERROR_EOF from a send is let through, so an encoder that is already draining still has its
    // packets collected below.
    if (rc < 0 && rc != AVERROR_EOF) return Fail(error_, std::string("encode ") + enc->codec->name, rc);
    AVPacket* pkt = encoded_.get();
    for (;;) {
      rc = ff::avcodec_receive_packet(enc, pkt);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
      if (rc < 0) return Fail(error_, std::string("encode ") + enc->codec->name, rc);
      // Encoder ticks to stream ticks: pts 1 at 1/25 becomes 512 if the muxer chose 1/12800.
      ff::av_packet_rescale_ts(pkt, enc->time_base, path.stream->time_base);
      pkt->stream_index = path.stream->index;
      // Takes the packet's data and leaves `pkt` blank for the next receive.
      rc = ff::av_interleaved_write_frame(output_.get(), pkt);
      if (rc < 0) return Fail(error_, "write", rc);
    }
  }

  const BareJob& job_;
  BareCounts& counts_;
  std::string& error_;
  InputContextPtr input_;
  OutputContextPtr output_;
  StreamPath video_, audio_;
  AVPacketPtr packet_, encoded_;
};

}  // namespace

bool RunBareTranscode(const BareJob& job, const std::string& input, const std::string& output, BareCounts& counts,
                      std::string& error) {
  // Reset first, so a failed run reports counts from zero rather than leftovers from the caller.
  counts = BareCounts{};
  BarePipeline pipeline(job, counts, error);
  return pipeline.Run(input, output);
}

}  // namespace vx::bench
