#include "profiles/CopyFallback.h"

#include <gtest/gtest.h>

#include <string>

namespace vx {
namespace {

// A copy turned into a conversion: the codec and, for pictures, the settings
// and the "Best" level today's formats give the encoder, after the option
// lines already there; the source's size, rate and channels stay unset.
TEST(CopyFallbackTest, ACopyBecomesAConversionWithTheEncodersSettings) {
  struct TCase {
    TCopiedKind Kind;
    const char* Encoder;
    const char* VideoCodec;
    const char* AudioCodec;
    int AudioBitrate;
    const char* AddedLines;
  };
  const TCase cases[] = {
      {TCopiedKind::ckAudio, "flac", "copy", "flac", -1, ""},
      {TCopiedKind::ckAudio, "libopus", "copy", "libopus", 160000, ""},
      {TCopiedKind::ckVideo, "libx264", "libx264", "copy", -1,
       "vopt=profile=high\npix_fmt=yuv420p\nvopt=crf=23\nvopt=b=0\n"},
      {TCopiedKind::ckVideo, "libvpx-vp9", "libvpx-vp9", "copy", -1,
       "vopt=row-mt=1\nvopt=deadline=good\nvopt=cpu-used=5\npix_fmts=yuv420p,yuv420p10le\nvopt=crf=24\nvopt=b=0\n"},
  };
  const std::string profileLines = "scodec=copy\nmap_all_audio=1\n";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Encoder);
    TOutputOptions options;
    options.VideoCodec = options.AudioCodec = "copy";
    options.ExtOptions = profileLines;
    ConvertInsteadOfCopy(options, c.Kind, c.Encoder);
    EXPECT_EQ(options.VideoCodec, c.VideoCodec);
    EXPECT_EQ(options.AudioCodec, c.AudioCodec);
    EXPECT_EQ(options.AudioBitrate, c.AudioBitrate);
    EXPECT_EQ(options.ExtOptions, profileLines + c.AddedLines);
    EXPECT_TRUE(options.FrameSize.empty());
    EXPECT_TRUE(options.FrameRate.empty());
    EXPECT_EQ(options.AudioChannels, TOutputOptions{}.AudioChannels);
    EXPECT_EQ(options.AudioSampleRate, TOutputOptions{}.AudioSampleRate);
  }
  // Every fallback is one of the encoders the catalogue's formats use.
  for (const TCopiedKind kind : {TCopiedKind::ckVideo, TCopiedKind::ckAudio}) {
    ASSERT_FALSE(CopyFallbackEncoders(kind).empty());
    EXPECT_EQ(CopyFallbackEncoders(kind).front(), kind == TCopiedKind::ckAudio ? "flac" : "libx264");
  }
}

}  // namespace
}  // namespace vx
