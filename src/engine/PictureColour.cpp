#include "engine/PictureColour.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "binding/FFmpegApi.h"
#include "binding/FormatText.h"

namespace vx {
namespace {

bool IsFullRangeFormat(AVPixelFormat format) {
  switch (format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
      return true;
    default:
      return false;
  }
}

int BitsPerSample(AVPixelFormat format) {
  const AVPixFmtDescriptor* desc = ff::av_pix_fmt_desc_get(format);
  return desc ? desc->comp[0].depth : 8;
}

// zscale's names of the tags; the BT.2020 ones when the source leaves a tag
// unspecified, since an HDR transfer is used with them.
const char* ZscalePrimaries(AVColorPrimaries p) {
  switch (p) {
    case AVCOL_PRI_BT709:
      return "bt709";
    case AVCOL_PRI_SMPTE432:
      return "smpte432";
    default:
      return "bt2020";
  }
}

const char* ZscaleMatrix(AVColorSpace m) {
  switch (m) {
    case AVCOL_SPC_BT709:
      return "bt709";
    case AVCOL_SPC_BT2020_CL:
      return "bt2020c";
    default:
      return "bt2020nc";
  }
}

template <typename T>
const T* StreamRecord(const AVStream* stream, AVPacketSideDataType type) {
  size_t size = 0;
  const uint8_t* data = ff::av_stream_get_side_data(stream, type, &size);
  return data && size >= sizeof(T) ? reinterpret_cast<const T*>(data) : nullptr;
}

// Q in units of 1/Scale, rounded.
long long Units(AVRational q, int scale) { return q.den ? std::llround(av_q2d(q) * scale) : 0; }

// Q as a decimal with four places, written without the C library's locale
// (a decimal comma would split the parameter lists).
std::string Decimal(AVRational q) {
  const long long tenThousandths = Units(q, 10000);
  return FormatText("%lld.%04lld", tenThousandths / 10000, tenThousandths % 10000);
}

// The display's primaries in the order both encoders read them: green,
// blue, red (the record holds red, green, blue), then the white point and
// the luminance as maximum, minimum.
template <typename Coordinate, typename Luminance>
std::string MasteringDisplayText(const AVMasteringDisplayMetadata& d, Coordinate coordinate, Luminance luminance) {
  std::string text;
  const char* names[] = {"G", "B", "R"};
  const int order[] = {1, 2, 0};
  for (int i = 0; i < 3; ++i)
    text += std::string(names[i]) + "(" + coordinate(d.display_primaries[order[i]][0]) + "," +
            coordinate(d.display_primaries[order[i]][1]) + ")";
  text += "WP(" + coordinate(d.white_point[0]) + "," + coordinate(d.white_point[1]) + ")";
  text += "L(" + luminance(d.max_luminance) + "," + luminance(d.min_luminance) + ")";
  return text;
}

}  // namespace

bool IsHdrTransfer(AVColorTransferCharacteristic transfer) {
  return transfer == AVCOL_TRC_SMPTE2084 || transfer == AVCOL_TRC_ARIB_STD_B67;
}

bool KeepsHdr(const AVCodecContext* encoder) {
  const AVCodecID id = encoder->codec_id;
  const bool hdrCodec = id == AV_CODEC_ID_HEVC || id == AV_CODEC_ID_AV1 || id == AV_CODEC_ID_VP9;
  return hdrCodec && BitsPerSample(encoder->pix_fmt) > 8;
}

void SetEncoderColour(AVCodecContext* encoder, const AVCodecContext* decoder, bool toneMapped) {
  if (toneMapped) {
    encoder->color_primaries = AVCOL_PRI_BT709;
    encoder->color_trc = AVCOL_TRC_BT709;
    encoder->colorspace = AVCOL_SPC_BT709;
    encoder->color_range = AVCOL_RANGE_MPEG;
    return;
  }
  // Tags the options already gave the encoder stay.
  if (encoder->color_primaries == AVCOL_PRI_UNSPECIFIED) encoder->color_primaries = decoder->color_primaries;
  if (encoder->color_trc == AVCOL_TRC_UNSPECIFIED) encoder->color_trc = decoder->color_trc;
  if (encoder->colorspace == AVCOL_SPC_UNSPECIFIED) encoder->colorspace = decoder->colorspace;
  if (encoder->color_range == AVCOL_RANGE_UNSPECIFIED && !IsFullRangeFormat(encoder->pix_fmt) &&
      !IsFullRangeFormat(decoder->pix_fmt))
    encoder->color_range = decoder->color_range;
}

void CopyHdrSideData(const AVStream* from, AVStream* to) {
  for (const AVPacketSideDataType type : {AV_PKT_DATA_MASTERING_DISPLAY_METADATA, AV_PKT_DATA_CONTENT_LIGHT_LEVEL}) {
    size_t size = 0;
    const uint8_t* data = ff::av_stream_get_side_data(from, type, &size);
    if (!data || size == 0 || ff::av_stream_get_side_data(to, type, nullptr)) continue;
    if (uint8_t* copy = ff::av_stream_new_side_data(to, type, size)) std::memcpy(copy, data, size);
  }
}

void AddHdrEncoderParams(const AVCodec* codec, const AVCodecContext* encoder, const AVStream* stream,
                         AVDictionary** options) {
  if (!codec || !stream) return;
  const bool x265 = std::strcmp(codec->name, "libx265") == 0;
  const bool svtav1 = std::strcmp(codec->name, "libsvtav1") == 0;
  if (!x265 && !svtav1) return;
  const auto* display = StreamRecord<AVMasteringDisplayMetadata>(stream, AV_PKT_DATA_MASTERING_DISPLAY_METADATA);
  const auto* light = StreamRecord<AVContentLightMetadata>(stream, AV_PKT_DATA_CONTENT_LIGHT_LEVEL);
  const bool hasDisplay = display && display->has_primaries && display->has_luminance;
  if (!hasDisplay && !light) return;

  std::vector<std::pair<std::string, std::string>> params;
  if (x265) {
    // x265 counts chromaticity in 1/50000 and luminance in 1/10000 cd/m².
    if (hasDisplay)
      params.emplace_back("master-display", MasteringDisplayText(
                                                *display, [](AVRational q) { return std::to_string(Units(q, 50000)); },
                                                [](AVRational q) { return std::to_string(Units(q, 10000)); }));
    if (light) params.emplace_back("max-cll", FormatText("%u,%u", light->MaxCLL, light->MaxFALL));
    params.emplace_back("hdr10", "1");
    // Its quantiser tuning for PQ pictures exists for more than 8 bits only.
    if (BitsPerSample(encoder->pix_fmt) > 8) params.emplace_back("hdr10-opt", "1");
  } else {
    // SVT-AV1 reads decimal chromaticity and luminance in cd/m².
    if (hasDisplay) params.emplace_back("mastering-display", MasteringDisplayText(*display, Decimal, Decimal));
    if (light) params.emplace_back("content-light", FormatText("%u,%u", light->MaxCLL, light->MaxFALL));
  }

  const char* key = x265 ? "x265-params" : "svtav1-params";
  const AVDictionaryEntry* given = ff::av_dict_get(*options, key, nullptr, 0);
  std::string value = given ? given->value : "";
  const std::string before = ":" + value;
  for (const auto& [name, setting] : params) {
    if (before.find(":" + name + "=") != std::string::npos) continue;
    value += (value.empty() ? "" : ":") + name + "=" + setting;
  }
  ff::av_dict_set(options, key, value.c_str(), 0);
}

bool ToneMapFiltersPresent() {
  return ff::avfilter_get_by_name("zscale") != nullptr && ff::avfilter_get_by_name("tonemap") != nullptr;
}

std::string ToneMapChain(const AVCodecContext* decoder) {
  const char* transfer = decoder->color_trc == AVCOL_TRC_ARIB_STD_B67 ? "arib-std-b67" : "smpte2084";
  const char* range = decoder->color_range == AVCOL_RANGE_JPEG ? "full" : "limited";
  // To linear light in floating point, to BT.709 primaries, Hable's curve
  // (no desaturation: it greys out bright colours), then BT.709's transfer
  // and matrix in the limited range.
  return FormatText(
      "zscale=tin=%s:pin=%s:min=%s:rin=%s:t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
      "tonemap=tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=limited",
      transfer, ZscalePrimaries(decoder->color_primaries), ZscaleMatrix(decoder->colorspace), range);
}

}  // namespace vx
