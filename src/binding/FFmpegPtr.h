// Owners for library objects: each frees its object with the library's own
// free call, through the loaded function variables.
#pragma once

#include <memory>
#include <string>

#include "binding/FFmpegApi.h"

namespace vx {

struct FrameFree {
  void operator()(AVFrame* p) const { ff::av_frame_free(&p); }
};
struct PacketFree {
  void operator()(AVPacket* p) const { ff::av_packet_free(&p); }
};
struct CodecContextFree {
  void operator()(AVCodecContext* p) const { ff::avcodec_free_context(&p); }
};
struct CodecParametersFree {
  void operator()(AVCodecParameters* p) const { ff::avcodec_parameters_free(&p); }
};
struct InputContextClose {
  void operator()(AVFormatContext* p) const { ff::avformat_close_input(&p); }
};
// An output context: its file (when open) is closed, then the context freed.
struct OutputContextFree {
  void operator()(AVFormatContext* p) const {
    if (p->oformat && !(p->oformat->flags & AVFMT_NOFILE) && p->pb) ff::avio_closep(&p->pb);
    ff::avformat_free_context(p);
  }
};
struct SwsContextFree {
  void operator()(SwsContext* p) const { ff::sws_freeContext(p); }
};
struct SwrContextFree {
  void operator()(SwrContext* p) const { ff::swr_free(&p); }
};
struct AvMemoryFree {
  void operator()(void* p) const { ff::av_free(p); }
};
struct DictionaryFree {
  void operator()(AVDictionary* p) const { ff::av_dict_free(&p); }
};

using AVFramePtr = std::unique_ptr<AVFrame, FrameFree>;
using AVPacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using AVCodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using AVCodecParametersPtr = std::unique_ptr<AVCodecParameters, CodecParametersFree>;
using InputContextPtr = std::unique_ptr<AVFormatContext, InputContextClose>;
using OutputContextPtr = std::unique_ptr<AVFormatContext, OutputContextFree>;
using SwsContextPtr = std::unique_ptr<SwsContext, SwsContextFree>;
using SwrContextPtr = std::unique_ptr<SwrContext, SwrContextFree>;

inline AVFramePtr MakeFrame() { return AVFramePtr(ff::av_frame_alloc()); }
inline AVPacketPtr MakePacket() { return AVPacketPtr(ff::av_packet_alloc()); }

// The library's text for an error code ("Invalid data found when processing
// input", "No space left on device"); "error <code>" when it has none. The one
// place that turns a library error code into text.
std::string AvErrorText(int code);

}  // namespace vx
