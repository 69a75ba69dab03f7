// Test clips made over the loaded codec libraries when the tests run, and
// the real media files that sit beside the repository.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace vx::test {

struct TestClipSpec {
  std::string formatName;  // empty: guessed from the file name
  double seconds = 2.0;
  // Video; empty codec means no video stream.
  std::string videoCodec = "mpeg4";
  int width = 320;
  int height = 240;
  int frameRateNum = 25;
  int frameRateDen = 1;
  // Audio; empty codec means no audio stream.
  std::string audioCodec = "mp2";
  int sampleRate = 44100;
  int channels = 2;
  // Audio stream starts this many seconds after the video (a late start).
  double audioDelaySeconds = 0.0;
  // Video stream starts this many seconds after the audio (early sound).
  double videoDelaySeconds = 0.0;
  // Frames whose time falls in [start, start + seconds) are left out: the
  // stream's time stamps jump over the gap. Zero seconds: no gap.
  double videoGapStart = 0.0, videoGapSeconds = 0.0;
  double audioGapStart = 0.0, audioGapSeconds = 0.0;
  // Picture content: a moving gradient; rows alternating dark (40) and
  // light (200) luma on neutral chroma, the comb of an interlaced picture;
  // the same rows swapping dark and light from picture to picture, the
  // comb that motion leaves between two fields; or dark (40) pictures with
  // a light (220) block in the top-left corner (a quarter of each side),
  // which shows how a picture was turned; or vertical light and dark bars
  // moving right that each field shows at its own time (the top field half
  // a picture earlier than the bottom one), the comb of a recorded moving
  // scene; or the same bars with the whole picture taken at one time, a
  // progressive moving scene; or the moving gradient under fine grain that
  // changes from picture to picture, which costs an encoder as many bits as
  // it is given (a clip to fit to a size).
  enum class Pattern { Gradient, LineStripes, FieldMotion, CornerMarker, MovingFields, MovingBars, Grain };
  Pattern pattern = Pattern::Gradient;
  // Pixel format name; empty: yuv420p (or the encoder's first format).
  std::string pixelFormat;
  // A landmark for measuring the A/V offset from the content: with
  // flashAt >= 0 every picture is black except the one shown at flashAt
  // seconds, which is white; with beepAt >= 0 the sound is silent except
  // for a 0.1 s tone from beepAt seconds.
  double flashAt = -1.0;
  double beepAt = -1.0;
  // Each audio channel its own tone (ChannelToneHz, ChannelToneLevel)
  // instead of the same 440 Hz tone in all: a mix of them can be measured
  // channel by channel, and their peaks add up past full scale. The tones
  // play throughout (beepAt is not used).
  bool tonePerChannel = false;
  // The sound instead of the tone: speech-like (bursts of 0.15 to 0.6 s of
  // a voiced sound, a gliding 110 to 190 Hz fundamental with falling
  // harmonics, at uneven levels, with pauses of silence between them) or
  // music-like (a chord of four tones, each slowly swelling, over a soft
  // noise), both different in each channel and scaled by soundGainDb; or
  // the music-like sound with a sharp click (1 ms, 4 kHz) every second,
  // whose true peaks stand about 20 dB over its loudness.
  // Deterministic: the same spec gives the same samples.
  enum class Sound { Tone, Speech, Music, MusicWithClicks };
  Sound sound = Sound::Tone;
  double soundGainDb = 0.0;
  // Written as the video stream's display matrix: the picture is to be shown
  // turned by this many degrees clockwise, then mirrored. 0 and no mirror:
  // no matrix. Needs a container that stores one (mov, mp4).
  int displayRotation = 0;
  bool displayHFlip = false;
  // For an MPEG-2 program stream ("vob" format) with mpeg2video: the video
  // packets carry presentation times in decoding order (regular) and
  // decoding times that step back, as some muxers write them.
  bool decodingTimesStepBack = false;
  // The pictures' sample (pixel) aspect, num:den; 0: none written.
  int sampleAspectNum = 0, sampleAspectDen = 1;
  // Coded as interlaced pictures, top field first, flagged so in the stream
  // (encoders that can code fields: mpeg2video, mpeg4, libx264).
  bool interlaced = false;
  // Colour tags of the video stream by their library names ("bt2020",
  // "smpte2084", "arib-std-b67", "bt2020nc"); empty: unspecified. With a
  // format of more than 8 bits the luma is a ramp over the legal range from
  // the top row to the bottom one, the chroma neutral.
  std::string colorPrimaries, colorTransfer, colorSpace;
  // Written as the video stream's mastering display (BT.2020 primaries,
  // D65, 0.005 to 1000 cd/m²) and content light level (1000 and 400
  // cd/m²) records, which Matroska stores.
  bool hdrMetadata = false;
  // Global metadata of the file, key and value ("creation_time", "title").
  std::vector<std::pair<std::string, std::string>> metadata;
  // Options of the video encoder ("x265-params" ...), handed to its open.
  std::vector<std::pair<std::string, std::string>> videoOptions;
};

// The tone of channel `channel` (0 to 7) of a clip with tonePerChannel: its
// frequency, and its amplitude (full scale 1; 0.6 for the first channel,
// 0.04 less for each one after it).
double ChannelToneHz(int channel);
double ChannelToneLevel(int channel);

// Encodes a synthetic clip (moving gradient, 440 Hz tone). Loads the codec
// libraries when needed. False with a readable reason on failure.
bool WriteTestClip(const TestClipSpec& spec, const std::string& path, std::string& error);

enum class TestClip {
  VideoAvi,      // 2 s, 320x240, 25 fps MPEG-4 + MP2 stereo 44.1 kHz, AVI
  AudioMp3,      // 2 s MP3 stereo 44.1 kHz
  AudioWav,      // 2 s 16-bit PCM stereo 44.1 kHz
  MonoAvi,       // 2 s, 160x120 MPEG-4 + MP2 mono 22.05 kHz
  OddWidthAvi,   // 2 s, 321x240 MPEG-4 + MP2 stereo
  TruncatedAvi,  // the first 40 % of VideoAvi
  NotMedia,      // text with a media file name
};

// The clip's path in the build tree (the codec libraries are loaded first),
// made on first use (shared by the test
// programs; written under a temporary name and renamed, so parallel test
// processes never see half a file). Throws std::runtime_error on failure.
std::string TestClipPath(TestClip clip);

// Loads the codec libraries for a test (throws std::runtime_error when they
// cannot be loaded).
void LoadLibraries();

// The folder for files the tests write (inside the build tree).
std::string TestOutputDir();

// A fresh path for a file the running test writes: inside a folder of its
// own under TestOutputDir()/area, so tests run side by side never share a
// file. Any file left at the path by an earlier run is removed.
std::string TestOutputPath(const std::string& area, const std::string& name);

// Whether a missing shared media file fails the test instead of skipping
// it: in CI (CI=true) the shared folder is always beside the clone, so a
// test that skips for want of it would pass without having run.
bool SharedMediaRequired();

// A file of the shared media folder, or "" when it (or the whole folder) is
// absent: the caller then skips its case or the test. The one place that
// decides what a missing file means: outside CI the test's output names the
// file; under CI=true a GoogleTest failure naming it is recorded as well.
std::string SharedMediaPath(const std::string& name);

}  // namespace vx::test
