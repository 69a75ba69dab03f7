/*
 * Runs one row's goal as a series of tasks handed out one at a time. The constructor strips the
 * row's own rate settings, reads the input's length and sound rate, and then plans either a size
 * fit (a video bitrate in one or two passes) or a likeness match (a few samples encoded at trial
 * quality settings). NextTask gives out at most one task and gives none while a sample's
 * measurement is due. TaskEnded uses step_ to pass each ending on to FitPassEnded, SampleEnded or
 * the final result, and SampleMeasured feeds QualityTried, which either picks the next setting or
 * fixes the chosen one. Pass statistics and sample outputs go in a private folder that the
 * destructor removes.
 */
#include "component/RowGoalRun.h"

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <system_error>

#include "binding/FFmpegApi.h"
#include "binding/FFmpegPtr.h"
#include "component/AVProbe.h"
#include "component/QualityMeasure.h"
#include "profiles/Catalogue.h"
#include "profiles/Text.h"

namespace vx {

namespace fs = std::filesystem;

namespace {

// The option lines of a quality or rate setting that the row's goal
// replaces: the quality list's constant-quality values and rate targets.
std::string GoalRunWithoutRateLines(const std::string& lines) {
  // Tests each line for a prefix (rfind at 0), so "vopt=bf=2" is kept and "vopt=b=2M" is dropped;
  // every kept line comes back ending in "\n", even a last line that had none.
  std::istringstream in(lines);
  std::string kept, line;
  while (std::getline(in, line)) {
    const bool rate = line.rfind("vopt=crf=", 0) == 0 || line.rfind("vopt=b=", 0) == 0 ||
                      line.rfind("vopt=qp=", 0) == 0 || line.rfind("vopt=q=", 0) == 0;
    if (!rate) kept += line + "\n";
  }
  return kept;
}

std::string GoalRunNumber(double value, int decimals) {
  char text[32];
  // The precision comes from the argument: GoalRunNumber(0.98123, 4) gives "0.9812", and with 0
  // decimals no dot is written.
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Rounds to the nearest kilobit: 127600 gives "128 kbps" and 127400 gives "127 kbps".
std::string GoalRunKbps(std::int64_t bitsPerSecond) { return std::to_string((bitsPerSecond + 500) / 1000) + " kbps"; }

// The time (microseconds from the file's start, on a whole millisecond) of
// the video's key picture at or before wanted_us: a task started there
// begins with that very picture, so its output pairs with the source from
// that time on. wanted_us itself when the file cannot tell.
std::int64_t GoalRunKeyPictureTime(const std::string& path, std::int64_t wanted_us) {
  // Opens the file on its own, apart from the probe; every failure below falls back to wanted_us,
  // so a sample still starts somewhere.
  AVFormatContext* raw = nullptr;
  if (ff::avformat_open_input(&raw, path.c_str(), nullptr, nullptr) != 0) return wanted_us;
  const InputContextPtr input(raw);
  if (ff::avformat_find_stream_info(input.get(), nullptr) < 0) return wanted_us;
  const int video = ff::av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video < 0) return wanted_us;
  // av_seek_frame with stream -1 takes AV_TIME_BASE units, which are microseconds from the
  // container's clock; wanted_us counts from the file's start, so the container's start time is
  // added here and subtracted again below.
  const std::int64_t start = input->start_time != AV_NOPTS_VALUE ? input->start_time : 0;
  if (ff::av_seek_frame(input.get(), -1, wanted_us + start, AVSEEK_FLAG_BACKWARD) < 0) return wanted_us;
  const AVPacketPtr packet = MakePacket();
  const AVRational timeBase = input->streams[video]->time_base;
  // Looks through at most 2000 packets for the first key packet of the video stream; each packet
  // is unreferenced before any continue, so the one packet can be reused.
  for (int read = 0; read < 2000 && ff::av_read_frame(input.get(), packet.get()) >= 0; ++read) {
    const bool key = packet->stream_index == video && (packet->flags & AV_PKT_FLAG_KEY);
    const std::int64_t pts = packet->pts != AV_NOPTS_VALUE ? packet->pts : packet->dts;
    ff::av_packet_unref(packet.get());
    if (!key || pts == AV_NOPTS_VALUE) continue;
    // Example: a key picture at 4 000 500 µs rounds up to 4 001 000; max keeps a key picture
    // before the start at 0.
    const std::int64_t at_us = ff::av_rescale_q(pts, timeBase, AVRational{1, 1000000}) - start;
    // On a whole millisecond at or after the picture: the task's start
    // time is given in milliseconds, and a seek back from there finds it.
    return std::max<std::int64_t>(0, (at_us + 999) / 1000 * 1000);
  }
  return wanted_us;
}

// -1 when the size cannot be read, for example when the file is missing.
std::int64_t GoalRunFileSize(const std::string& path) {
  std::error_code error;
  const auto size = fs::file_size(path, error);
  return error ? -1 : static_cast<std::int64_t>(size);
}

}  // namespace

// Steps run in order, and each Fail returns at once, which leaves outcome_ at goFail; NextTask
// then gives nothing and no folder is made.
TRowGoalRun::TRowGoalRun(const TRowGoal& goal, const std::string& catalogueText, const std::string& input,
                         const std::string& output, const TOutputOptions& options, bool canMeasure)
    : goal_(goal),
      catalogueText_(catalogueText),
      input_(input),
      output_(output),
      base_(options),
      canMeasure_(canMeasure) {
  // "Out.MKV" gives "mkv"; the extension names the pass and sample files and feeds the size
  // planning.
  extension_ = LowerCase(fs::path(output).extension().string());
  if (!extension_.empty() && extension_.front() == '.') extension_.erase(0, 1);
  // base_ keeps no rate of its own; each task adds its rate through RateOptions or QualityOptions.
  base_.ExtOptions = GoalRunWithoutRateLines(base_.ExtOptions);
  base_.VideoBitrate = -1;

  const std::string refusal = GoalRefusal(goal_, catalogueText_, base_.VideoCodec, base_.VideoDisable, base_.Target);
  if (!refusal.empty()) {
    Fail(refusal);
    return;
  }

  TAVProbe probe;
  if (!probe.LoadFile(input_)) {
    Fail(probe.LastError().empty() ? "The file cannot be read." : probe.LastError());
    return;
  }
  TAVFileInfo file;
  probe.GetFileInfo(file);
  if (probe.VideoStreamCount() <= 0) {
    Fail("The file has no video, so its size cannot be planned.");
    return;
  }
  TAVVideoInfo video;
  probe.GetVideoInfo(video);
  // Durations of 2^62 or more count as unknown (-1). Example: 90 s with RecordingTime 30000 ms
  // gives 30 000 000 µs, or 30 s; an unknown length stays -1 through min and ends as 0 s.
  std::int64_t duration_us = file.Duration > 0 && file.Duration < (std::int64_t{1} << 62) ? file.Duration : -1;
  // A recording time cuts the output short: the plan counts what is kept.
  if (base_.RecordingTime > 0) duration_us = std::min<std::int64_t>(duration_us, base_.RecordingTime * 1000LL);
  duration_s_ = duration_us > 0 ? duration_us / 1e6 : 0;
  // The sound's rate is guessed as the container's rate minus the video's, e.g. 2 000 000 − 1 800
  // 000 = 200 000; it is 0 when either is unknown.
  const std::int64_t sourceAudio =
      file.BitRate > 0 && video.BitRate > 0 ? std::max<std::int64_t>(0, file.BitRate - video.BitRate) : 0;
  audioBitrate_ = AudioBitrateEstimate(base_.AudioCodec, base_.AudioBitrate, base_.AudioSampleRate, base_.AudioChannels,
                                       sourceAudio, base_.AudioDisable || probe.AudioStreamCount() <= 0);
  // Formats that keep every audio track carry each one at this rate.
  if (base_.ExtOptions.find("map_all_audio=1") != std::string::npos)
    audioBitrate_ *= std::max(1, probe.AudioStreamCount());
  probe.CloseFile();

  if (goal_.Kind == gkFitSize)
    PlanFit();
  else
    PlanMatch();
  if (outcome_ == goRunning && !MakeFolder()) Fail("No temporary folder could be made for the passes' statistics.");
}

// folder_ is empty when MakeFolder never succeeded; the error_code keeps removal from throwing in
// a destructor.
TRowGoalRun::~TRowGoalRun() {
  if (folder_.empty()) return;
  std::error_code ignored;
  fs::remove_all(folder_, ignored);
}

// mkdtemp overwrites the XXXXXX in pattern's own buffer, which is why the folder takes pattern's
// text only after it succeeds.
bool TRowGoalRun::MakeFolder() {
  std::error_code error;
  fs::path base = fs::temp_directory_path(error);
  if (error) base = "/tmp";
  std::string pattern = (base / "vexlune-row-XXXXXX").string();
  if (!mkdtemp(pattern.data())) return false;  // mode 0700: the row's own
  folder_ = pattern;
  return true;
}

// Fail returns void, so "return Fail(...)" ends planning with the reason.
void TRowGoalRun::PlanFit() {
  rateMode_ = RateModeFor(base_.VideoCodec);
  plan_ = PlanFitSize(goal_.SizeMB, duration_s_, audioBitrate_, extension_);
  if (!plan_.Possible) return Fail(plan_.Message);
  videoBitrate_ = plan_.VideoBitrate;
  Log(GoalText(goal_) + ": " + GoalRunNumber(duration_s_, 1) + " s, sound about " + GoalRunKbps(audioBitrate_) +
      ", video at " + GoalRunKbps(videoBitrate_) +
      (rateMode_ == rmTwoPass ? " in two passes." :
                                " in one rate-controlled pass (this encoder takes no statistics pass here)."));
}

// Example: a 60 s file aims for samples at 11 s, 29 s and 47 s, each moved back to a key picture;
// a 7 s file, under 8 s, gets one sample {0, 7 000 000}.
void TRowGoalRun::PlanMatch() {
  scale_ = *QualityScaleFor(base_.VideoCodec);
  if (!(duration_s_ > 0)) return Fail("The length of this file is not known, so no samples can be taken from it.");
  const auto duration_us = static_cast<std::int64_t>(duration_s_ * 1e6);
  // Three samples of two seconds spread over the file; a short file is
  // its own sample.
  constexpr std::int64_t sampleLength_us = 2'000'000;
  if (duration_us < 4 * sampleLength_us) {
    samples_.push_back({0, duration_us});
  } else {
    // The first share always pushes a sample, so samples_ is never empty below.
    for (const double share : {0.2, 0.5, 0.8}) {
      const std::int64_t wanted = static_cast<std::int64_t>(duration_us * share) - sampleLength_us / 2;
      const std::int64_t start = GoalRunKeyPictureTime(input_, wanted);
      // Key pictures far apart may bring two samples to one start.
      if (samples_.empty() || samples_.back().Start_us != start) samples_.push_back({start, sampleLength_us});
    }
  }
  // quality_ starts at the scale's own start; QualityTried moves it afterwards.
  if (!canMeasure_) return Fail("The likeness of the samples cannot be measured here.");
  quality_ = scale_.Start;
  Log(GoalText(goal_) + ": trying " + std::to_string(samples_.size()) + " samples of " +
      GoalRunNumber(samples_.front().Length_us / 1e6, 1) + " s at a few " + QualityName() + " settings.");
}

std::string TRowGoalRun::QualityName() const { return "crf"; }

// Clamped so a huge bitrate fits the 32-bit field; pass 0 adds no pass lines, and passes 1 and 2
// share the statistics named "pass" in the folder.
TOutputOptions TRowGoalRun::RateOptions(std::int64_t videoBitrate, int pass) const {
  TOutputOptions options = base_;
  options.VideoBitrate = static_cast<std::int32_t>(std::min<std::int64_t>(videoBitrate, INT32_MAX));
  if (pass > 0) options.ExtOptions += PassOptionLines(options.VideoCodec, pass, (folder_ / "pass").string());
  return options;
}

// Quality 23 on a whole-number scale appends "vopt=crf=23\nvopt=b=0\n" after the stripped lines.
TOutputOptions TRowGoalRun::QualityOptions(double quality) const {
  TOutputOptions options = base_;
  options.ExtOptions += "vopt=crf=" + GoalRunNumber(quality, scale_.Fractional ? 1 : 0) + "\nvopt=b=0\n";
  return options;
}

// taskOut_ and measurementDue_ keep the series strictly one step at a time; step_ set here tells
// TaskEnded what ended.
std::optional<TGoalTask> TRowGoalRun::NextTask() {
  if (outcome_ != goRunning || taskOut_ || measurementDue_) return std::nullopt;
  TGoalTask task;
  task.Input = input_;
  task.InputOptions.FileName = input_;
  task.InputOptions.StartTime = 0;
  task.Output = output_;
  if (goal_.Kind == gkFitSize) {
    // Pass 1 runs once; a corrected pass 2 reuses its statistics because pass1Done_ stays true.
    if (rateMode_ == rmTwoPass && !pass1Done_) {
      step_ = stPass1;
      task.Options = RateOptions(videoBitrate_, 1);
      // The first pass only gathers the video's statistics.
      task.Options.AudioDisable = true;
      task.Output = (folder_ / ("pass1." + extension_)).string();
    } else {
      step_ = stPass2;
      task.Options = RateOptions(videoBitrate_, rateMode_ == rmTwoPass ? 2 : 0);
    }
  } else if (!chosen_) {
    step_ = stSample;
    const TSample& sample = samples_[sampleIndex_];
    // Sample start and length go to the component in milliseconds, and the output goes in the
    // folder as sample<index>.
    task.InputOptions.StartTime = static_cast<std::int32_t>(sample.Start_us / 1000);
    task.Options = QualityOptions(quality_);
    task.Options.RecordingTime = static_cast<std::int32_t>(sample.Length_us / 1000);
    task.Options.AudioDisable = true;
    task.Options.KeepDates = false;
    task.Output = (folder_ / ("sample" + std::to_string(sampleIndex_) + "." + extension_)).string();
  } else {
    step_ = stFinal;
    task.Options = QualityOptions(quality_);
  }
  task.Options.FileName = task.Output;
  taskOut_ = true;
  return task;
}

// Ignored when no task is out or the run has already ended, for example after Stop.
void TRowGoalRun::TaskEnded(bool finished, bool exception, const std::string& message, const std::string& writtenName) {
  if (!taskOut_ || outcome_ != goRunning) return;
  taskOut_ = false;
  const bool rowOutput = step_ == stPass2 || step_ == stFinal;
  // The name is kept before the failure checks, so a row output left by a failed or stopped task
  // is still reported.
  if (rowOutput) writtenName_ = writtenName;
  if (exception) return Fail(message.empty() ? "The conversion failed without a reason." : message);
  if (!finished) {
    outcome_ = goAbort;
    message_ = message;
    return;
  }
  switch (step_) {
    case stPass1:
      pass1Done_ = true;
      Log("Pass 1 done: statistics gathered.");
      return;
    case stPass2:
      return FitPassEnded(writtenName);
    case stSample:
      return SampleEnded(writtenName);
    case stFinal: {
      // A size that cannot be read (-1) is shown as 0.
      const std::int64_t size = GoalRunFileSize(writtenName);
      outcome_ = goDone;
      message_ = GoalMegabytesText(std::max<std::int64_t>(0, size)) + " at " + QualityName() + " " +
                 GoalRunNumber(quality_, scale_.Fractional ? 1 : 0);
      Log(GoalText(goal_) + ": " + message_ + ".");
      return;
    }
    case stNone:
      return;
  }
}

void TRowGoalRun::FitPassEnded(const std::string& writtenName) {
  const std::int64_t size = GoalRunFileSize(writtenName);
  if (writtenName.empty() || size < 0) return Fail("The output was not kept, so its size cannot be checked.");
  const std::int64_t limit = plan_.SizeLimitBytes;
  // Whole percent: 7 710 000 bytes against a limit of 8 000 000 gives 96.
  const std::string share = std::to_string(static_cast<int>(size * 100 / std::max<std::int64_t>(1, limit)));
  if (size <= limit) {
    outcome_ = goDone;
    message_ = GoalMegabytesText(size) + ", " + share + " % of " + FitSizeText(goal_.SizeMB).substr(7);
    Log(GoalText(goal_) + ": " + message_ + ".");
    return;
  }
  // Over the size: the file is not what was promised, and goes.
  std::error_code ignored;
  fs::remove(writtenName, ignored);
  writtenName_.clear();
  // A corrected pass 2 runs at most twice, so the third output over the size fails the run.
  if (corrections_ >= 2)
    return Fail("The encoder could not bring the file under " + FitSizeText(goal_.SizeMB).substr(7) +
                " (the last try wrote " + GoalMegabytesText(size) + "); a larger size would work.");
  ++corrections_;
  const std::int64_t corrected =
      CorrectedVideoBitrate(videoBitrate_, size, limit, duration_s_, audioBitrate_, extension_);
  Log("The file came out at " + GoalMegabytesText(size) + " (" + share +
      " % of the size): once more with the video at " + GoalRunKbps(corrected) + ".");
  // Below the minimum bitrate the run gives up and suggests 1.5 times the smallest workable size,
  // in whole megabytes: 10 gives 15.
  if (corrected < MinimumVideoBitrate)
    return Fail(FitSizeText(goal_.SizeMB).substr(7) + " is too small for this file: its video would get " +
                GoalRunKbps(corrected) + ". A size of " +
                std::to_string(SmallestWorkableSizeMB(duration_s_, audioBitrate_, extension_) * 3 / 2) +
                " MB or more would work.");
  videoBitrate_ = corrected;
}

// NextTask gives nothing until SampleMeasured clears measurementDue_.
void TRowGoalRun::SampleEnded(const std::string& writtenName) {
  // Measured by the owner, away from this thread: the series waits.
  sampleName_ = writtenName;
  measurementDue_ = true;
}

std::optional<TGoalMeasurement> TRowGoalRun::MeasurementDue() const {
  if (outcome_ != goRunning || !measurementDue_) return std::nullopt;
  const TSample& sample = samples_[sampleIndex_];
  TGoalMeasurement measurement;
  measurement.Source = input_;
  measurement.Encoded = sampleName_;
  measurement.Options.SourceStart_ms = sample.Start_us / 1000;
  measurement.Options.SourceLength_ms = sample.Length_us / 1000;
  return measurement;
}

// Ignored unless a measurement is due, so a late result after Stop changes nothing.
void TRowGoalRun::SampleMeasured(const TQualityResult& result) {
  if (outcome_ != goRunning || !measurementDue_) return;
  measurementDue_ = false;
  if (!result.Measured) return Fail("The likeness of a sample could not be measured: " + result.Error);
  const TSample& sample = samples_[sampleIndex_];
  ssimSum_ += result.Ssim;
  sampleBytes_ += std::max<std::int64_t>(0, GoalRunFileSize(sampleName_));
  sampleLength_us_ += sample.Length_us;
  std::error_code ignored;
  fs::remove(sampleName_, ignored);
  sampleName_.clear();
  // More samples remain at this quality: the next NextTask encodes the next one.
  if (++sampleIndex_ < samples_.size()) return;
  QualityTried();
}

// Example: samples of 6 s in all holding 3 000 000 bytes, a 60 s file and sound at 128 000 bit/s
// give 30 000 000 + 960 000 = 30 960 000 predicted bytes.
void TRowGoalRun::QualityTried() {
  TQualityTry done;
  done.Quality = quality_;
  done.Ssim = ssimSum_ / static_cast<double>(samples_.size());
  // The samples carry no sound: the file's sound comes on top.
  const double videoBytes =
      sampleLength_us_ > 0 ? static_cast<double>(sampleBytes_) * duration_s_ * 1e6 / sampleLength_us_ : 0;
  done.PredictedBytes = static_cast<std::int64_t>(videoBytes + audioBitrate_ * duration_s_ / 8.0);
  tries_.push_back(done);
  Log(QualityName() + " " + GoalRunNumber(done.Quality, scale_.Fractional ? 1 : 0) + ": SSIM " +
      GoalRunNumber(done.Ssim, 4) + ", predicted size " + GoalMegabytesText(done.PredictedBytes));
  // The totals start again for the next setting tried.
  sampleIndex_ = 0;
  ssimSum_ = 0;
  sampleBytes_ = 0;
  sampleLength_us_ = 0;
  if (const std::optional<double> next = NextQualityToTry(scale_, tries_, goal_.Ssim)) {
    quality_ = *next;
    return;
  }
  quality_ = ChosenQuality(scale_, tries_, goal_.Ssim);
  chosen_ = true;
  // Reached when any try so far met the goal's SSIM; the log line says which.
  const bool reached =
      std::any_of(tries_.begin(), tries_.end(), [&](const TQualityTry& t) { return t.Ssim >= goal_.Ssim; });
  Log("Chosen: " + QualityName() + " " + GoalRunNumber(quality_, scale_.Fractional ? 1 : 0) +
      (reached ? ", the cheapest setting that reaches SSIM " + GoalRunNumber(goal_.Ssim, 3) + "." :
                 ": no setting tried reaches SSIM " + GoalRunNumber(goal_.Ssim, 3) + "; this is the closest."));
}

// With outcome_ at goFail, the next NextTask in StartNextGoalTask's loop returns nothing and the
// loop ends.
void TRowGoalRun::TaskNotStarted(const std::string& reason) {
  taskOut_ = false;
  Fail(reason.empty() ? "The task could not be set up." : reason);
}

// After this, TaskEnded and SampleMeasured ignore late calls, because both check outcome_.
void TRowGoalRun::Stop() {
  if (outcome_ != goRunning) return;
  outcome_ = goAbort;
  taskOut_ = false;
  measurementDue_ = false;
}

void TRowGoalRun::Fail(std::string message) {
  outcome_ = goFail;
  message_ = std::move(message);
  Log(message_);
}

void TRowGoalRun::Log(std::string line) { log_.push_back(std::move(line)); }

// Swapping leaves log_ empty, so each line is handed out once.
std::vector<std::string> TRowGoalRun::TakeLogLines() {
  std::vector<std::string> lines;
  lines.swap(log_);
  return lines;
}

}  // namespace vx
