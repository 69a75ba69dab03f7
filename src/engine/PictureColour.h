// The colours of a converted picture: which sources are HDR, which outputs
// can keep HDR, the tags an encoder writes, the source's mastering data that
// an HDR output carries on, and the filter chain that maps an HDR picture
// to BT.709 for an output that cannot show it.
//
// Plain functions of their arguments; called on the task's thread during
// set-up (tags, side data) and by the video filters (the chain).
#pragma once

#include <string>

#include "binding/FFmpegHeaders.h"

namespace vx {

// A transfer made for HDR: PQ (SMPTE ST 2084) or HLG (ARIB STD-B67).
bool IsHdrTransfer(AVColorTransferCharacteristic Transfer);

// Whether Encoder's codec and pixel format hold an HDR picture: H.265, AV1
// or VP9 with more than 8 bits per sample. Every other output gets a
// tone-mapped BT.709 picture.
bool KeepsHdr(const AVCodecContext* Encoder);

// The colour tags Encoder writes. With ToneMapped the picture reaching it is
// BT.709 in the limited range; otherwise it carries the decoder's tags (the
// range only when neither side is a full-range "j" format, which the scaler
// converts).
void SetEncoderColour(AVCodecContext* Encoder, const AVCodecContext* Decoder, bool ToneMapped);

// The mastering display and content light level records of From's stream
// side data, copied to To (containers that store them: Matroska, WebM, MP4).
void CopyHdrSideData(const AVStream* From, AVStream* To);

// The mastering display and content light level records of Stream's side
// data as parameters of the encoders whose wrappers do not write them into
// the bitstream themselves: libx265 (in "x265-params") and libsvtav1 (in
// "svtav1-params"). They are appended to the parameters Options holds for
// that key already; a parameter given there stays as given. Nothing for
// other encoders or a stream without the records.
void AddHdrEncoderParams(const AVCodec* Codec, const AVCodecContext* Encoder, const AVStream* Stream,
                         AVDictionary** Options);

// Whether the libraries have the filters ToneMapChain uses (zscale, which
// needs the zimg library, and tonemap).
bool ToneMapFiltersPresent();

// The libavfilter chain that turns a picture of Decoder's HDR transfer,
// primaries and matrix into BT.709 (Hable's curve, 100 cd/m² as the SDR
// white), leaving its pixel format to the graph's sink.
std::string ToneMapChain(const AVCodecContext* Decoder);

}  // namespace vx
