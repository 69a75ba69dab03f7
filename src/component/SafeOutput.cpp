#include "component/SafeOutput.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include "binding/FFmpegApi.h"
#include "binding/FFmpegPtr.h"
#include "binding/FormatText.h"
#include "engine/MediaFiles.h"
#include "profiles/TemporaryNames.h"

namespace vx {

namespace fs = std::filesystem;

namespace {

// The limits a stream must keep to be converted: what the resampler and the
// encoders the profiles name accept.
constexpr int MinSampleRate = 1000;
constexpr int MaxSampleRate = 768000;
constexpr int MaxChannels = 64;
constexpr int MaxPictureSide = 16384;

bool IsCoverPicture(const AVStream& stream) { return (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) != 0; }

const AVStream* FirstStream(const AVFormatContext& input, AVMediaType type) {
  for (unsigned i = 0; i < input.nb_streams; ++i) {
    const AVStream* stream = input.streams[i];
    if (stream->codecpar->codec_type == type && !IsCoverPicture(*stream)) return stream;
  }
  return nullptr;
}

std::string SystemText(int error) { return std::strerror(error); }

// Renames without ever replacing a file; ENOTSUP-like failures of the file
// system fall back to a hard link, which fails on an existing name too.
int RenameNoReplace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  // No hard links either (some removable media): the last check is racy,
  // but still never replaces a file that is there now.
  struct stat existing;
  if (::lstat(to.c_str(), &existing) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

}  // namespace

std::string CheckInputFile(const std::string& fileName) {
  // The engine's own words for a failed open, with the system's reason
  // added where they do not say it already.
  auto failed = [&](int error) {
    std::string text = OpenErrorText(fileName, AVERROR(error));
    if (error != ENOENT) text += " (" + SystemText(error) + ")";
    return text;
  };
  struct stat info;
  if (::stat(fileName.c_str(), &info) != 0) return failed(errno);
  if (!S_ISREG(info.st_mode)) return fileName + ": not a regular file";
  if (::access(fileName.c_str(), R_OK) != 0) return failed(errno);
  return {};
}

std::string CheckInputStreams(const AVFormatContext& input, TInputUse use) {
  const AVStream* video = use.Video ? FirstStream(input, AVMEDIA_TYPE_VIDEO) : nullptr;
  const AVStream* audio = use.Audio ? FirstStream(input, AVMEDIA_TYPE_AUDIO) : nullptr;
  if (!video && !audio) {
    if (use.Audio && !use.Video) return "Output file does not contain any stream (the source has no audio stream)";
    if (use.Video && !use.Audio) return "Output file does not contain any stream (the source has no video stream)";
    if (use.Video && use.Audio)
      return "Output file does not contain any stream (the source has no video or audio stream)";
    return {};
  }
  if (video) {
    const AVCodecParameters& par = *video->codecpar;
    if (par.width <= 0 || par.height <= 0) return "the video stream has no picture size";
    if (par.width > MaxPictureSide || par.height > MaxPictureSide)
      return FormatText("the picture of %dx%d is larger than the encoders take (%dx%d)", par.width, par.height,
                        MaxPictureSide, MaxPictureSide);
  }
  if (audio) {
    const AVCodecParameters& par = *audio->codecpar;
    if (par.sample_rate <= 0) return "the audio stream has no sample rate";
    if (par.sample_rate < MinSampleRate || par.sample_rate > MaxSampleRate)
      return FormatText("the audio stream's sample rate of %d Hz is outside 1 kHz to 768 kHz", par.sample_rate);
    if (par.ch_layout.nb_channels > MaxChannels)
      return FormatText("the audio stream has %d channels, more than the resampler takes (%d)",
                        par.ch_layout.nb_channels, MaxChannels);
  }
  return {};
}

std::string CheckOutputFolder(const std::string& fileName) {
  fs::path folder = fs::path(fileName).parent_path();
  if (folder.empty()) folder = ".";
  struct stat info;
  int error = 0;
  if (::stat(folder.c_str(), &info) != 0)
    error = errno;
  else if (!S_ISDIR(info.st_mode))
    error = ENOTDIR;
  else if (::access(folder.c_str(), W_OK | X_OK) != 0)
    error = errno;
  if (error == 0) return {};
  return FormatText("Could not open '%s' (%s)", fileName.c_str(), SystemText(error).c_str());
}

std::string CheckOutputFile(const std::string& fileName) {
  if (std::string reason = CheckOutputFolder(fileName); !reason.empty()) return reason;
  struct stat info;
  if (::stat(fileName.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return fileName + ": not a regular file";
  return {};
}

namespace {

// The time span the packets read so far cover (microseconds).
struct TPacketSpan {
  std::int64_t Start = AV_NOPTS_VALUE, End = AV_NOPTS_VALUE;
  std::int64_t Packets = 0;
  void Take(const AVFormatContext& context, const AVPacket& p) {
    ++Packets;
    if (p.stream_index < 0 || static_cast<unsigned>(p.stream_index) >= context.nb_streams) return;
    const AVRational base = context.streams[p.stream_index]->time_base;
    const std::int64_t pts = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
    if (pts == AV_NOPTS_VALUE) return;
    const std::int64_t at = ff::av_rescale_q(pts, base, AVRational{1, 1000000});
    const std::int64_t until =
        at + ff::av_rescale_q(std::max<std::int64_t>(p.duration, 0), base, AVRational{1, 1000000});
    if (Start == AV_NOPTS_VALUE || at < Start) Start = at;
    if (End == AV_NOPTS_VALUE || until > End) End = until;
  }
  bool Known() const { return Start != AV_NOPTS_VALUE && End != AV_NOPTS_VALUE; }
};

// Reads at most `limit` packets into span; true when the file ended.
bool ReadPackets(AVFormatContext& context, AVPacket& packet, TPacketSpan& span, std::int64_t limit) {
  for (std::int64_t i = 0; i < limit; ++i) {
    if (ff::av_read_frame(&context, &packet) < 0) return true;
    span.Take(context, packet);
    ff::av_packet_unref(&packet);
  }
  return false;
}

// Packets read at most after the first ones: hours of any output.
constexpr std::int64_t kMaxCheckedPackets = 20000000;

// Whether the container finds a time by a search of its own: its own seek
// function, or a binary search over its time stamps. Without either (SWF)
// the libraries fall back on a generic search that may land anywhere.
// read_seek, read_seek2 and read_timestamp are fields of the 5.1
// AVInputFormat that its header leaves readable.
bool SeeksReliably(const AVFormatContext& context) {
  const AVInputFormat* format = context.iformat;
  if (!format || !context.pb || !(context.pb->seekable & AVIO_SEEKABLE_NORMAL)) return false;
  if (format->flags & AVFMT_NO_BYTE_SEEK) return false;
  return format->read_seek || format->read_seek2 || (format->read_timestamp && !(format->flags & AVFMT_NOBINSEARCH));
}

// The span of every packet of a file, read from its start to its end; not
// Known() when the file cannot be read through.
TPacketSpan WholeFileSpan(const std::string& fileName) {
  AVFormatContext* raw = nullptr;
  if (ff::avformat_open_input(&raw, fileName.c_str(), nullptr, nullptr) < 0) return {};
  InputContextPtr context(raw);
  AVPacketPtr packet(ff::av_packet_alloc());
  TPacketSpan span;
  if (!packet || !ReadPackets(*context, *packet, span, kMaxCheckedPackets)) return {};
  return span;
}

bool EndsShort(const TPacketSpan& span, std::int64_t writtenMicroseconds) {
  return writtenMicroseconds > 2000000 && span.Known() && span.End - span.Start < writtenMicroseconds / 2 - 1000000;
}

}  // namespace

std::string CheckWrittenOutput(const std::string& fileName, int expectedStreams, std::int64_t writtenMicroseconds,
                               int* streamsFound) {
  if (streamsFound) *streamsFound = 0;
  AVFormatContext* raw = nullptr;
  const int rc = ff::avformat_open_input(&raw, fileName.c_str(), nullptr, nullptr);
  if (rc < 0) {
    return FormatText("the output does not open again (%s)", AvErrorText(rc).c_str());
  }
  InputContextPtr context(raw);
  AVPacketPtr packet(ff::av_packet_alloc());
  if (!packet) return "the output could not be checked (out of memory)";

  // Streams of some containers appear only with their first packets.
  TPacketSpan span;
  const bool atEnd = ReadPackets(*context, *packet, span, 256);
  if (streamsFound) *streamsFound = static_cast<int>(context->nb_streams);
  if (span.Packets == 0) return "the output holds no sound or picture";
  if (static_cast<int>(context->nb_streams) < expectedStreams)
    return FormatText("the output holds %d of its %d streams", static_cast<int>(context->nb_streams), expectedStreams);
  bool sought = false;
  if (!atEnd) {
    // The last packets: from a little before the written end where the
    // container can seek there, otherwise by reading on to the end.
    if (writtenMicroseconds > 0 && SeeksReliably(*context)) {
      const std::int64_t target = std::max<std::int64_t>(0, writtenMicroseconds - 5000000);
      // Even a failed seek may have moved the read position.
      ff::av_seek_frame(context.get(), -1, target, AVSEEK_FLAG_BACKWARD);
      sought = true;
    }
    ReadPackets(*context, *packet, span, kMaxCheckedPackets);
  }
  if (!EndsShort(span, writtenMicroseconds)) return {};
  // A seek may still land short of the end (a container whose index or
  // search is wrong): the whole file is read before the output is called
  // short, so that a wrong answer here never fails a good file.
  if (sought) {
    const TPacketSpan whole = WholeFileSpan(fileName);
    if (!whole.Known() || !EndsShort(whole, writtenMicroseconds)) return {};
    span = whole;
  }
  return FormatText("the output ends at %s although %s were written", StopTimeText(span.End - span.Start).c_str(),
                    StopTimeText(writtenMicroseconds).c_str());
}

std::string CopyModificationTime(const fs::path& source, const fs::path& output) {
  struct stat from {};
  if (::stat(source.c_str(), &from) != 0) return source.string() + ": " + std::strerror(errno);
  const struct timespec times[2] = {{0, UTIME_OMIT}, from.st_mtim};
  if (::utimensat(AT_FDCWD, output.c_str(), times, 0) != 0) return output.string() + ": " + std::strerror(errno);
  return {};
}

fs::path CommitOutput(const fs::path& temporary, const fs::path& finalPath, bool replace, std::string& reason) {
  reason.clear();
  if (replace) {
    if (::rename(temporary.c_str(), finalPath.c_str()) == 0) return finalPath;
    reason = FormatText("Could not open '%s' (%s)", finalPath.c_str(), SystemText(errno).c_str());
    return {};
  }
  const std::string stem = finalPath.stem().string();
  const std::string extension = finalPath.extension().string();
  fs::path target = finalPath;
  for (int number = 1; number < 100000; ++number) {
    if (!TemporaryOutputExists(target) || target == finalPath) {
      const int error = RenameNoReplace(temporary, target);
      if (error == 0) return target;
      if (error != EEXIST) {
        reason = FormatText("Could not open '%s' (%s)", target.c_str(), SystemText(error).c_str());
        return {};
      }
    }
    target = finalPath.parent_path() / (stem + "-" + std::to_string(number) + extension);
  }
  reason = FormatText("Could not open '%s' (%s)", finalPath.c_str(), SystemText(EEXIST).c_str());
  return {};
}

std::string StopTimeText(std::int64_t microseconds) {
  if (microseconds < 0) microseconds = 0;
  const std::int64_t tenths = microseconds / 100000;
  return FormatText("%d:%02d:%02d.%d", static_cast<int>(tenths / 36000), static_cast<int>(tenths / 600 % 60),
                    static_cast<int>(tenths / 10 % 60), static_cast<int>(tenths % 10));
}

}  // namespace vx
