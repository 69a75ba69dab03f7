// Every video file of the shared media folder through the MP4, AVI and
// MPEG-1 profiles with their defaults: the output's video lasts as long as
// the source's decodable video (its pictures at their average rate), within
// the 1.1 frames that frame-rate synchronisation lets it lead or lag by (the
// source's average frame, when that is longer: a variable-rate source's last
// picture may be shorter or longer than it). Files that decode no picture
// are not listed (nor wmv-truncated-wmv1-200x150-multi-video.wmv, whose
// first video stream is empty, so the output has no pictures and the
// conversion fails); a listed file missing from the folder is skipped with
// a note.
// Slow (over a hundred conversions), so it is a test program of its own,
// labelled media-sweep.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "DecodedMedia.h"

namespace vx::test {
namespace {

constexpr const char* VideoFiles[] = {
    "avi-mpeg4-xvid-640x360-mp3.avi",
    "avi-mpeg4-divx5-512x384-mp3-24s.avi",
    "avi-mjpeg-32x24-pcm16k.avi",
    "avi-h264-320x240-3frames.avi",
    "mpeg1-ps-352x288-mp2-vcdlike.mpg",
    "mpeg2-ps-320x240-videoonly.mpeg",
    "mpeg2-elementary-640x360-no-container.mpg",
    "mpeg2-ps-352x288-mp2-dts-steps-back.mpg",
    "vob-mpeg2-720x480-mp2.vob",
    "vob-mpeg2-720x480-ac3.vob",
    "mov-h264-640x480-aac-vfr.mov",
    "mov-h264-640x480-aac-rotated90.mov",
    "mov-hevc-1920x1080-aac-iphone-rotated.mov",
    "mov-h264-560x320-aac.mov",
    "mov-mqv-mpeg4-160x112-aac.mqv",
    "mp4-h264-560x320-aac.mp4",
    "mp4-h264-1920x1080-aac-2s.mp4",
    "m4v-h264-aac-movtext-subtitle.m4v",
    "mp4-h264-aac-plus-4-data-streams.mp4",
    "3gp-h263-352x288-amrnb.3gp",
    "3g2-mpeg4-176x144-aac.3g2",
    "flv-flv1-320x240-mp3.flv",
    "flv-truncated-flv1-320x240-mp3.flv",
    "flv-vp6-192x154-mp3-textdata-stub.flv",
    "swf-mjpeg-and-bitmap-frames.swf",
    "asf-wmv2-560x320-wmav2.wmv",
    "rmvb-rv10-560x320-ac3.rmvb",
    "ogg-theora-560x320-vorbis.ogv",
    "ogg-theora-300x200-videoonly.ogv",
    "dv-ntsc-720x480-5frames-camcorder.dv",
    "dif-ntsc-720x480-1frame-camcorder.dif",
    "gif-animated-1375x825-odd-width.gif",
};

TEST(MediaSweepTest, EveryVideoFileKeepsItsLength) {
  int present = 0;
  for (const char* file : VideoFiles) {
    const std::string source = SharedMediaPath(file);
    if (source.empty()) continue;
    ++present;
    const TDecoded in = Decode(source);
    EXPECT_GT(in.Video.Frames, 0) << file;
    if (in.Video.Frames == 0) continue;
    for (TOutputProfile profile : {opMp4, opAvi, opMpeg1}) {
      SCOPED_TRACE(std::string(file) + " to " + std::string(ProfileText(profile)));
      const std::string output = Convert(profile, source, "sweep");
      if (output.empty()) continue;
      const TDecoded out = Decode(output);
      EXPECT_GT(out.Video.Frames, 0);
      std::printf("%s to %s: source %d pictures %.3f s, output %d pictures %.3f s\n", file,
                  std::string(ProfileText(profile)).c_str(), in.Video.Frames, in.DecodableLength(), out.Video.Frames,
                  out.DecodableLength());
      if (in.Video.Frames < 2 || out.Video.Frames < 2) continue;  // a single picture has no length of its own
      const double frame = std::max(1.0 / av_q2d(out.AverageRate), 1.0 / av_q2d(in.AverageRate));
      EXPECT_NEAR(out.DecodableLength(), in.DecodableLength(), 1.1 * frame + 0.002);
    }
  }
  if (present == 0) GTEST_SKIP() << "the shared media folder is absent";
}

}  // namespace
}  // namespace vx::test
