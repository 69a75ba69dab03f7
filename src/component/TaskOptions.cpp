/*
 * Turns the front end's input and output records into calls on the engine's setters, field by
 * field. A field reaches the engine only when its value is set, and each kind of field has its own
 * test for that. It also converts a local day-count date into Unix seconds for the record
 * timestamp, using the process's time zone.
 */
#include "component/TaskOptions.h"

#include <cmath>
#include <ctime>
#include <string>

namespace vx {
namespace {

std::string Decimal(std::int64_t value) { return std::to_string(value); }

// The offset of local time from UTC, in seconds, at the moment t.
long UtcOffsetAt(std::time_t t) {
  // If localtime_r fails, the offset is taken as 0, so the time is read as UTC.
  std::tm local{};
  if (!localtime_r(&t, &local)) return 0;
  return local.tm_gmtoff;
}

// Only 1, 2 and 3 name a preset; null means ApplyOutputOptions applies no Target.
const char* TargetName(std::int32_t target) {
  switch (target) {
    case 1:
      return "vcd";
    case 2:
      return "svcd";
    case 3:
      return "dvd";
    default:
      return nullptr;
  }
}

// Any norm other than 1 or 2 falls back to "auto".
const char* TargetNormName(std::int32_t norm) {
  if (norm == 1) return "pal";
  if (norm == 2) return "ntsc";
  return "auto";
}

}  // namespace

void ApplyInputOptions(TCustomFFmpeg& engine, const TInputOptions& options) {
  // ExtOptions goes first, so the explicit fields below override what it set.
  if (!options.ExtOptions.empty()) engine.SetOptionText(options.ExtOptions);
  if (!options.ForceFormat.empty()) engine.SetInputFormat(options.ForceFormat);
  // StartTime is multiplied by 1000 on its way in; 1500 becomes 1500000. A value of 0 or less
  // leaves the engine's start alone.
  if (options.StartTime > 0) engine.SetStartTime(static_cast<std::int64_t>(options.StartTime) * 1000);
  // A negative ProgramID means no program is picked; 0 is a valid program.
  if (options.ProgramID >= 0) engine.SetProgramId(options.ProgramID);
}

void ApplyOutputOptions(TCustomFFmpeg& engine, const TOutputOptions& o) {
  if (!o.ExtOptions.empty()) engine.SetOptionText(o.ExtOptions);

  if (!o.ForceFormat.empty()) engine.SetOutputFormat(o.ForceFormat);
  if (o.PacketSize > 0) engine.SetOption("packetsize", Decimal(o.PacketSize));
  if (o.MuxRate > 0) engine.SetOption("muxrate", Decimal(o.MuxRate));
  if (o.MuxDelay > 0) engine.SetMuxMaxDelay(o.MuxDelay);
  if (o.MuxPreload > 0) engine.SetMuxPreload(o.MuxPreload);

  if (!o.AudioCodec.empty()) engine.SetAudioCodec(o.AudioCodec);
  if (o.AudioDisable) engine.SetAudioDisable(true);
  // Volume, crops and pads use a test of 0 or more, so 0 is passed on and only a negative value
  // means unset.
  if (o.AudioVolume >= 0) engine.SetAudioVolume(o.AudioVolume);
  if (o.AudioChannels > 0) engine.SetAudioChannels(o.AudioChannels);
  if (o.AudioSampleRate > 0) engine.SetAudioSampleRate(o.AudioSampleRate);
  if (o.AudioBitrate > 0) engine.SetOption("ab", Decimal(o.AudioBitrate));
  if (o.AudioBitrateTolerance > 0) engine.SetOption("abt", Decimal(o.AudioBitrateTolerance));
  // Languages and sync methods are always applied, empty or not.
  engine.SetAudioLanguage(o.AudioLanguage);
  engine.SetAudioSyncMethod(o.AudioSync);
  if (!o.AudioTag.empty()) engine.SetAudioTag(o.AudioTag);

  if (!o.VideoCodec.empty()) engine.SetVideoCodec(o.VideoCodec);
  if (o.VideoDisable) engine.SetVideoDisable(true);
  if (!o.FrameRate.empty()) engine.SetFrameRate(o.FrameRate);
  if (!o.FrameSize.empty()) engine.SetFrameSize(o.FrameSize);
  if (!o.AspectRatio.empty()) engine.SetAspectRatio(o.AspectRatio);
  if (o.CropTop >= 0) engine.SetCropTop(o.CropTop);
  if (o.CropBottom >= 0) engine.SetCropBottom(o.CropBottom);
  if (o.CropLeft >= 0) engine.SetCropLeft(o.CropLeft);
  if (o.CropRight >= 0) engine.SetCropRight(o.CropRight);
  if (o.PadTop >= 0) engine.SetPadTop(o.PadTop);
  if (o.PadBottom >= 0) engine.SetPadBottom(o.PadBottom);
  if (o.PadLeft >= 0) engine.SetPadLeft(o.PadLeft);
  if (o.PadRight >= 0) engine.SetPadRight(o.PadRight);
  // Colours are plain RGB here (red in the low byte); there are no system
  // colour constants to resolve, so only the three colour bytes count.
  engine.SetPadColor(static_cast<std::uint32_t>(o.PadColor) & 0xFFFFFFu);
  if (o.GOPSize > 0) engine.SetOption("gop", Decimal(o.GOPSize));
  if (o.VideoBitrate > 0) engine.SetOption("vb", Decimal(o.VideoBitrate));
  if (o.VideoMaxRate > 0) engine.SetOption("maxrate", Decimal(o.VideoMaxRate));
  if (o.VideoMinRate > 0) engine.SetOption("minrate", Decimal(o.VideoMinRate));
  if (o.VideoBitrateTolerance > 0) engine.SetOption("bt", Decimal(o.VideoBitrateTolerance));
  if (o.VideoBufSize > 0) engine.SetOption("bufsize", Decimal(o.VideoBufSize));
  engine.SetVideoSyncMethod(o.VideoSync);
  if (!o.VideoTag.empty()) engine.SetVideoTag(o.VideoTag);

  if (o.SubtitleDisable) engine.SetSubtitleDisable(true);
  engine.SetSubtitleLanguage(o.SubtitleLanguage);
  engine.SetCopyTs(o.CopyTimestamps);
  if (o.RecordingTime > 0) engine.SetRecordingTime(o.RecordingTime);
  // A Timestamp of exactly 0 means now. A positive one is a local date to convert, and a negative
  // one leaves the engine's timestamp unset.
  if (o.Timestamp == 0.0)
    engine.SetRecordTimestamp(static_cast<std::int64_t>(std::time(nullptr)));
  else if (o.Timestamp > 0.0)
    engine.SetRecordTimestamp(LocalDateTimeToUnixSeconds(o.Timestamp));
  engine.SetYear(o.Year);
  engine.SetTrack(o.Track);
  engine.SetTitle(std::string(MetadataText(o.Title)));
  engine.SetAuthor(std::string(MetadataText(o.Author)));
  engine.SetCopyright(std::string(MetadataText(o.Copyright)));
  engine.SetComment(std::string(MetadataText(o.Comment)));
  engine.SetAlbum(std::string(MetadataText(o.Album)));
  engine.SetGenre(std::string(MetadataText(o.Genre)));

  engine.SetCodecThreads(o.CodecThreads);
  // These flags are always written as "1" or "0", so they override the same keys in ExtOptions.
  engine.SetOption("copy_metadata", o.KeepMetadata ? "1" : "0");
  engine.SetOption("auto_deinterlace", o.AutoDeinterlace ? "1" : "0");

  // The rate norm has no "auto": any TargetRateNorm other than 1 gives "ntsc".
  if (const char* target = TargetName(o.Target))
    engine.ApplyTarget(target, TargetNormName(o.TargetNorm), o.TargetRateNorm == 1 ? "pal" : "ntsc");
}

std::int64_t LocalDateTimeToUnixSeconds(double dateTime) {
  constexpr double unixEpochDays = 25569.0;  // 1 Jan 1970 counted from 30 Dec 1899
  // Beyond about 30 million years either way time_t and the offsets stop
  // meaning anything; keep the arithmetic finite.
  constexpr double limitSeconds = 1e15;
  // For example, 25569.5, noon on 1 Jan 1970 in local time, gives 43200 local seconds.
  double local = (dateTime - unixEpochDays) * 86400.0;
  // The negated test also catches NaN and clamps it to the lower limit.
  if (!(local > -limitSeconds)) local = -limitSeconds;
  if (local > limitSeconds) local = limitSeconds;
  // The offset of the moment is found from a first guess taken at the local
  // reading itself, then once more at the corrected moment, which settles
  // every time except the hour a clock change skips or repeats.
  const auto guess = static_cast<std::time_t>(std::floor(local));
  long offset = UtcOffsetAt(guess);
  // In a UTC+1 zone the offset is 3600 both times, so the result is 43200 - 3600 = 39600.
  offset = UtcOffsetAt(guess - offset);
  // Rounding here, after the offset is taken away, is what rounds fractional seconds to the
  // nearest one.
  return std::llround(local - static_cast<double>(offset));
}

}  // namespace vx
