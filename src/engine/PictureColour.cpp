#include "engine/PictureColour.h"

#include <cstring>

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
