// Loudness normalisation of a task: its first pass (the source measured as
// the output will mix it, and the filter that the engine then applies to
// the encoded sound), and the measurement of the written output.
#include <cmath>

#include "binding/FormatText.h"
#include "component/TaskList.h"
#include "engine/Loudness.h"

namespace vx {
namespace {

// The output's first audio stream; none when the output has no sound.
const TOutputStreamCodec* LoudnessAudioOutput(const TCustomFFmpeg& task) {
  for (int f = 0; f < task.OutputFileCount(); ++f)
    for (const TOutputStreamCodec& codec : task.OutputCodecs(f))
      if (codec.Encoder && codec.Encoder->codec_type == AVMEDIA_TYPE_AUDIO) return &codec;
  return nullptr;
}

std::string LoudnessTargetText(double target) { return FormatText("%g LUFS", target); }

}  // namespace

void TFFmpeg::Transcode() {
  const double target = OutputOptions.Loudness;
  const TOutputStreamCodec* audio = target != 0 && InputFileCount() > 0 ? LoudnessAudioOutput(*this) : nullptr;
  if (audio && audio->StreamCopy) {
    Log(elError,
        "Loudness not normalised: this format copies the sound as it is, and only sound that is encoded "
        "again can be normalised");
  } else if (audio) {
    const AVCodecContext* enc = audio->Encoder.get();
    // Lossy encoders rebuild peaks a little higher than they were given.
    const AVCodecDescriptor* descriptor = ff::avcodec_descriptor_get(enc->codec_id);
    const double ceiling =
        descriptor && (descriptor->props & AV_CODEC_PROP_LOSSLESS) ? kLoudnessPeakCeiling : kLossyPeakCeiling;
    Log(elInfo, "Measuring the loudness of the source for " + LoudnessTargetText(target));
    std::string error;
    const auto plan = PlanLoudness(
        InputFile(0)->url, enc->ch_layout.nb_channels, enc->sample_rate, target, ceiling,
        [this] {
          WaitWhilePaused();
          return StopRequested();
        },
        error);
    if (plan) {
      Log(elInfo, "Loudness of the source: " + LoudnessText(plan->Source));
      if (plan->Limited)
        Log(elInfo,
            FormatText("Loudness: peaks limited to %g dBTP to reach %s", ceiling, LoudnessTargetText(target).c_str()));
      const std::string& chain = Options().Audio.AudioFilter;
      SetAudioFilter(chain.empty() ? plan->Filter : chain + "," + plan->Filter);
      LoudnessApplied = true;
    } else if (!StopRequested()) {
      Log(elError, "Loudness not normalised: " + error);
    }
  }
  TCustomFFmpeg::Transcode();
}

void TFFmpeg::LogOutputLoudness() {
  if (!LoudnessApplied || WrittenOutputName.empty()) return;
  std::string error;
  const auto measured = MeasureLoudness(WrittenOutputName, 0, 0, nullptr, error);
  if (measured)
    Log(elInfo, "Loudness of the output: " + LoudnessText(*measured) + " (target " +
                    LoudnessTargetText(OutputOptions.Loudness) + ")");
  else
    Log(elError, "The output's loudness could not be measured: " + error);
}

}  // namespace vx
