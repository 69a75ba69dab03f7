/*
 * Opens a media file through the format library, counts its streams by kind and fills the file and
 * video-stream records from the context's fields and metadata without decoding. LoadFile closes
 * the previous file first and CountStreams runs only after a successful open, so the counts stay
 * -1 whenever nothing is open. The Get methods read only the open context and the counted indices,
 * logging a line instead of failing. Texts are cut to the records' fixed fields without splitting
 * a UTF-8 sequence, and 64-bit bit rates saturate to 32 bits.
 */
#include "component/AVProbe.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "binding/CodecLibraries.h"
#include "binding/DisplayTurn.h"
#include "binding/FFmpegApi.h"
#include "binding/FormatText.h"
#include "component/SafeOutput.h"
#include "engine/MediaFiles.h"

namespace vx {

namespace {

// Copies text into a zero-terminated fixed field, cut so that the zero fits
// and no UTF-8 sequence is split.
template <std::size_t N>
void CopyText(std::array<char, N>& field, const char* text) {
  // Zeroing the whole field keeps the copy terminated and leaves the field empty for a null text.
  field.fill('\0');
  if (!text) return;
  std::size_t length = 0;
  while (length < N - 1 && text[length] != '\0') ++length;
  // Reached only when the text is longer than N-1 bytes: the cut moves back while the first
  // dropped byte is a continuation byte. Example: N = 4, text "ab" C3 A9: length stops at 3,
  // text[3] is A9 (continuation), length becomes 2, and the field holds "ab".
  if (text[length] != '\0') {
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  std::copy(text, text + length, field.begin());
}

const char* MetadataText(const AVDictionary* metadata, const char* key) {
  const AVDictionaryEntry* entry = ff::av_dict_get(metadata, key, nullptr, 0);
  return entry ? entry->value : nullptr;
}

// The leading number of a text such as "2009-05-01" or "3/12"; 0 without one.
std::int32_t LeadingNumber(const char* text) {
  if (!text) return 0;
  // strtol stops at the first non-digit, so "2009-05-01" gives 2009 and "3/12" gives 3; negative
  // or oversized values become 0.
  const long value = std::strtol(text, nullptr, 10);
  if (value < 0 || value > std::numeric_limits<std::int32_t>::max()) return 0;
  return static_cast<std::int32_t>(value);
}

std::int32_t Saturated32(std::int64_t value) {
  // Example: a bit rate of 5000000000 becomes 2147483647.
  if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

std::int64_t Microseconds(std::int64_t value, AVRational timeBase) {
  // An unknown time becomes -1, the record's unknown value, rather than a rescaled sentinel.
  if (value == AV_NOPTS_VALUE) return -1;
  // Example: 180000 in time base 1/90000 gives 2000000 microseconds.
  return ff::av_rescale_q(value, timeBase, AVRational{1, 1000000});
}

// A cover picture that today's demuxers expose as a one-frame video stream
// is no video: the probe reports such files as audio files, as the window
// and the converter expect them.
bool IsVideoStream(const AVStream& stream) {
  return stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(stream.disposition & AV_DISPOSITION_ATTACHED_PIC);
}

// The index fills the format's %d where it has one; formats without one ignore it.
void LibraryLog(int level, const char* format, int index = 0) { ff::av_log(nullptr, level, format, index); }

}  // namespace

std::string ProbeOpenErrorText(int code, const std::string& fileName) { return OpenErrorText(fileName, code); }

void TAVProbe::CheckLibraries() {
  if (!AVCodecLoaded()) throw std::runtime_error("LibAVCodec not loaded.");
  if (!AVFormatLoaded()) throw std::runtime_error("LibAVFormat not loaded.");
  if (!AVUtilLoaded()) throw std::runtime_error("LibAVUtil not loaded.");
  if (!SwScaleLoaded()) throw std::runtime_error("LibSwScale not loaded.");
}

bool TAVProbe::LoadFile(const std::string& fileName, const std::string& formatName) {
  CheckLibraries();
  // Closing first means every failure below leaves nothing open and all counts at -1.
  CloseFile();
  // A FIFO would block the open until someone writes into it.
  if (formatName.empty()) {
    // Runs only when no format is forced; a forced format opens the name as given.
    if (std::string reason = CheckInputFile(fileName); !reason.empty()) {
      lastError_ = std::move(reason);
      return false;
    }
  }

  const AVInputFormat* format = nullptr;
  if (!formatName.empty()) {
    format = ff::av_find_input_format(formatName.c_str());
    if (!format) {
      lastError_ = FormatText("Unknown input format: %s", formatName.c_str());
      return false;
    }
  }

  // The library allocates the context and frees it again when the open fails.
  AVFormatContext* opened = nullptr;
  const int openResult = ff::avformat_open_input(&opened, fileName.c_str(), format, nullptr);
  if (openResult < 0) {
    lastError_ = ProbeOpenErrorText(openResult, fileName);
    CloseFile();
    return false;
  }
  // From here context_ owns the opened context; CloseFile releases it through reset.
  context_.reset(opened);

  if (ff::avformat_find_stream_info(context_.get(), nullptr) < 0) {
    lastError_ = FormatText("%s: could not find codec parameters", fileName.c_str());
    CloseFile();
    return false;
  }

  CountStreams();
  // Stays empty when the format library detected the format itself.
  formatName_ = formatName;
  return true;
}

void TAVProbe::CloseFile() {
  formatName_.clear();
  context_.reset();
  ResetCounts();
}

void TAVProbe::ResetCounts() {
  streamCount_ = programCount_ = -1;
  audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = -1;
  firstAudioStream_ = firstVideoStream_ = firstSubtitleStream_ = -1;
}

void TAVProbe::CountStreams() {
  streamCount_ = static_cast<int>(context_->nb_streams);
  programCount_ = static_cast<int>(context_->nb_programs);
  audioStreamCount_ = videoStreamCount_ = subtitleStreamCount_ = 0;
  firstAudioStream_ = firstVideoStream_ = firstSubtitleStream_ = -1;
  for (int i = 0; i < streamCount_; ++i) {
    const AVStream& stream = *context_->streams[i];
    // Attached pictures fail this test and reach the switch as video type, where the default case
    // counts them as nothing.
    if (IsVideoStream(stream)) {
      // The post-increment compares the old count, so only the first stream of its kind stores its
      // index: streams video, audio, video give firstVideoStream_ 0 and videoStreamCount_ 2.
      if (videoStreamCount_++ == 0) firstVideoStream_ = i;
      continue;
    }
    switch (stream.codecpar->codec_type) {
      case AVMEDIA_TYPE_AUDIO:
        if (audioStreamCount_++ == 0) firstAudioStream_ = i;
        break;
      case AVMEDIA_TYPE_SUBTITLE:
        if (subtitleStreamCount_++ == 0) firstSubtitleStream_ = i;
        break;
      default:
        break;
    }
  }
}

std::string TAVProbe::AudioCodecName() const {
  if (!context_ || firstAudioStream_ < 0) return {};
  const char* name = ff::avcodec_get_name(context_->streams[firstAudioStream_]->codecpar->codec_id);
  return name ? name : "";
}

void TAVProbe::GetFileInfo(TAVFileInfo& info) const {
  info = TAVFileInfo{};
  if (!context_) {
    LibraryLog(AV_LOG_INFO, "file not loaded.\n");
    return;
  }
  const AVFormatContext& file = *context_;
  info.StartTime = file.start_time;
  info.Duration = file.duration;
  info.BitRate = Saturated32(file.bit_rate);

  const AVDictionary* metadata = file.metadata;
  // 0 tells "file has no creation time" apart from -1 for "no file".
  info.Timestamp = 0;
  if (const char* created = MetadataText(metadata, "creation_time")) {
    std::int64_t microseconds = 0;
    // av_parse_time with 0 reads a date, not a duration, giving microseconds; the record keeps
    // whole seconds.
    if (ff::av_parse_time(&microseconds, created, 0) >= 0) info.Timestamp = microseconds / 1000000;
  }
  CopyText(info.Title, MetadataText(metadata, "title"));
  const char* author = MetadataText(metadata, "artist");
  // "artist" is preferred; "author" is read only when it is missing.
  CopyText(info.Author, author ? author : MetadataText(metadata, "author"));
  CopyText(info.Copyright, MetadataText(metadata, "copyright"));
  CopyText(info.Comment, MetadataText(metadata, "comment"));
  CopyText(info.Album, MetadataText(metadata, "album"));
  const char* date = MetadataText(metadata, "date");
  // "date" wins over "year"; LeadingNumber takes the year from a full date.
  info.Year = LeadingNumber(date ? date : MetadataText(metadata, "year"));
  info.Track = LeadingNumber(MetadataText(metadata, "track"));
  CopyText(info.Genre, MetadataText(metadata, "genre"));
}

void TAVProbe::GetVideoStreamInfo(int index, TAVVideoInfo& info) const {
  info = TAVVideoInfo{};
  if (!context_) {
    LibraryLog(AV_LOG_INFO, "file not loaded.\n");
    return;
  }
  if (index < 0) {
    // The stream a conversion takes: the one the format library rates best
    // (a file may lead with an empty video stream), else the first.
    const int best = ff::av_find_best_stream(context_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // A best stream is taken only when its index is in range and it is a real video stream;
    // otherwise the first counted one, which is -1 in a file without video.
    index = best >= 0 && best < streamCount_ && IsVideoStream(*context_->streams[best]) ? best : firstVideoStream_;
    if (index == -1) {
      LibraryLog(AV_LOG_ERROR, "no video stream.\n");
      return;
    }
  }
  if (index >= streamCount_) {
    LibraryLog(AV_LOG_ERROR, "stream index #%d is invalid.\n", index);
    return;
  }
  AVStream* stream = context_->streams[index];
  const AVCodecParameters& codec = *stream->codecpar;
  if (!IsVideoStream(*stream)) {
    LibraryLog(AV_LOG_ERROR, "stream #%d is not video stream.\n", index);
    return;
  }

  CopyText(info.Language, MetadataText(stream->metadata, "language"));
  CopyText(info.CodecName, ff::avcodec_get_name(codec.codec_id));
  info.StartTime = stream->start_time;
  info.StartTimeUS = Microseconds(stream->start_time, stream->time_base);
  info.Duration = stream->duration;
  info.DurationUS = Microseconds(stream->duration, stream->time_base);
  info.BitRate = Saturated32(codec.bit_rate);
  // The size as shown: a stream whose display matrix turns its pictures by
  // a quarter (portrait phone video) is reported upright, as it converts.
  const bool turned = StreamDisplayTurn(stream).SwapsAxes();
  // Example: a 1920x1080 stream turned by a quarter reports Width 1080 and Height 1920.
  info.Height = turned ? codec.width : codec.height;
  info.Width = turned ? codec.height : codec.width;
  if (info.Height > 0) {
    const AVRational sampleAspect = codec.sample_aspect_ratio;
    double pixelAspect =
        sampleAspect.num > 0 && sampleAspect.den > 0 ? static_cast<double>(sampleAspect.num) / sampleAspect.den : 1.0;
    // Swapped axes swap the pixel's sides too, so the sample aspect is inverted.
    if (turned) pixelAspect = 1.0 / pixelAspect;
    // Example: 1440x1080 with sample aspect 4/3, not turned, gives 1440 x 1.3333 / 1080 = 1.7778.
    info.DisplayAspect = static_cast<float>(info.Width * pixelAspect / info.Height);
  }
  info.PixelFormat = codec.format;

  AVRational rate = ff::av_guess_frame_rate(context_.get(), stream, nullptr);
  // The average rate is stored as it is, even when it is 0/0 as well.
  if (rate.num <= 0 || rate.den <= 0) rate = stream->avg_frame_rate;
  info.FrameRateNum = rate.num;
  info.FrameRateDen = rate.den;
}

}  // namespace vx
