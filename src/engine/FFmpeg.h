// The transcoding engine: one TCustomFFmpeg converts one set of input files
// into one set of output files as its option state describes.
//
// This header holds the option side of the engine: the option state
// (OptionState.h, private to the engine) and its reset, the option text parser and option table
// (SetOption), the typed setters that the conversion component calls, the
// value handlers behind both, and the target presets.
//
// Threads: options are set on the user-interface thread while the component
// builds a task, before the task's worker thread exists; afterwards only the
// worker reads them. Nothing here takes a lock. SetVerbosity and a stored
// "debug" option change the codec libraries' log level of the whole process.
//
// Failures: a rejected value raises FFMpegException (or EConvertError for a
// non-numeric number, EAssertionFailed for a codec tag that is not four
// characters); the component turns the message into the task's error text.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "binding/FrameHook.h"
#include "engine/EngineRun.h"
#include "engine/FFMpegException.h"
#include "engine/HookRange.h"
#include "engine/MediaFiles.h"
#include "engine/OptionState.h"
#include "engine/RunSettings.h"
#include "engine/RunStages.h"

namespace vx {

// One "name=value" line of option text. Name and value are not trimmed.
struct TOptionLine {
  std::string Name;
  std::string Value;
  bool operator==(const TOptionLine&) const = default;
};

// Splits option text into lines: the whole text is trimmed of blanks and
// control characters, CR LF / CR / LF become one line break, each line is cut
// at its first "=" (no "=": a name with an empty value).
std::vector<TOptionLine> SplitOptionText(const std::string& Text);

// The television norm of a target preset; FILM is NTSC sizes at 24000/1001.
enum class TTargetNorm { tnPAL, tnNTSC, tnFILM };

struct TTranscodeTables;
struct TInputStreamEntry;
struct TOutputStreamEntry;

// The engine's system: its lifecycle (TEngineRun), its options (a private
// TOptionState that only the setters below and the option table write) and
// its events. A run takes a snapshot of the options (TakeRunSettings) and
// hands it to the stages in RunStages.h; the counters of the last run
// (TRunCounters) stay readable afterwards.
class TCustomFFmpeg : public TRunCounters, public TEngineRun {
 public:
  // Resets the option state; the option holders are made when the codec
  // libraries are loaded.
  TCustomFFmpeg();
  virtual ~TCustomFFmpeg();
  TCustomFFmpeg(const TCustomFFmpeg&) = delete;
  TCustomFFmpeg& operator=(const TCustomFFmpeg&) = delete;

  // ---- reset -------------------------------------------------------------
  // A fresh task: releases everything the previous one held and resets the
  // option state. Does nothing while the codec libraries are not loaded.
  void PrepareTask();
  // Frees the option holders, closes output files (then input files) and
  // restores every default of the option state, then makes new option holders
  // (when the codec libraries are loaded).
  void ResetOptions();
  // Frees the option holders, closes output and input files (deleting an
  // output that stayed empty) and frees the option texts, the statistics
  // file and the picture buffers. Does nothing while the codec libraries are
  // not loaded.
  void ReleaseResources() override;

  // ---- codec threads -------------------------------------------------------
  // How many threads each decoder and encoder of the task may use: 0 sizes
  // them to the machine, 1 keeps every codec on the task's own thread, N > 1
  // asks for N. A setting of the task, not of the option text ("threads"
  // stays refused there), so neither ResetOptions nor PrepareTask changes
  // it. Negative values count as 0. Set it before the run starts.
  void SetCodecThreads(int Count) { CodecThreadCount = Count < 0 ? 0 : Count; }
  int CodecThreads() const { return CodecThreadCount; }

  // ---- input and output files ---------------------------------------------
  // Opens one input with the options set so far and takes its video and audio
  // properties into the option state. False with ErrorText() on failure;
  // "invalid codec_type" and aspect failures raise FFMpegException.
  bool OpenInputFile(const std::string& FileName);
  // Sets up one output (format, streams, metadata, the file opened for
  // writing). False with ErrorText() on failure; nothing half-made stays.
  bool OpenOutputFile(const std::string& FileName);
  // Which kinds of streams the open inputs have.
  struct TStreamKinds {
    bool Video = false, Audio = false, Subtitle = false;
  };
  TStreamKinds CheckInputStreams() const;

  // ---- reading the option state --------------------------------------------
  // The whole option state, read-only (what options and opened files made of
  // it). Read it on the thread that sets the options, or after the run.
  const TOptionState& Options() const { return options_; }
  // The last set-up failure (OpenInputFile, OpenOutputFile).
  const std::string& ErrorText() const { return options_.ErrorText; }
  int InputFileCount() const { return options_.Input.InputFileCount; }
  int OutputFileCount() const { return options_.Output.OutputFileCount; }
  // An opened input / a set-up output; null outside 0 .. count - 1.
  const AVFormatContext* InputFile(int Index) const;
  const AVFormatContext* OutputFile(int Index) const;
  // The encoder contexts of output Index as set up (empty outside the range).
  const std::vector<TOutputStreamCodec>& OutputCodecs(int Index) const;
  // The input times in which the frame hook plug-ins run, sorted by end.
  const std::vector<THookRange>& HookRanges() const { return *options_.Hooks.HookRanges; }

  // ---- option text and option table -------------------------------------
  // Every line of Text through SetOption, in order; the first failure
  // propagates and leaves the later lines unapplied.
  void SetOptionText(const std::string& Text);
  // One option by its name (no leading "-"). Names the table does not know
  // go to SetCodecOption; one that no holder knows either is dropped.
  void SetOption(const std::string& Name, const std::string& Value);

  // ---- generic library options ------------------------------------------
  // Stores Value for Name in every codec option holder whose media type the
  // option serves, else in the format holder, else in the scaler holder, else
  // (for names beginning with "a", "v", "s") the name without that letter in
  // the audio, video or subtitle holder. False when no holder took it.
  bool SetCodecOption(const std::string& Name, const std::string& Value);
  bool SetCodecOption(const std::string& Name, int64_t Value);
  // Copies every stored option whose flags contain Flags from Holder (an
  // option holder of this state) to Target (a context with an AVClass).
  void ApplyStoredOptions(void* Target, void* Holder, int Flags) const;
  // The codec id for Name (no name: AV_CODEC_ID_NONE, true). False with
  // ErrorText "Unknown encoder '%s'" / "Invalid decoder type '%s'" etc.
  enum class TCodecSide { csDecoder, csEncoder };
  bool FindCodecId(const std::string& Name, AVMediaType Type, TCodecSide Side, AVCodecID& Id);

  // ---- files, times, metadata -------------------------------------------
  void SetFormat(const std::string& Name);        // "f": input and output
  void SetInputFormat(const std::string& Name);   // empty: nothing
  void SetOutputFormat(const std::string& Name);  // empty: nothing
  void AddStreamMap(const std::string& Text);     // "map"
  void AddMetaDataMap(const std::string& Text);   // "map_meta_data"
  void SetInputTsScale(const std::string& Text);  // "itsscale"
  // Milliseconds; only a value above 0 is stored.
  void SetRecordingTime(int64_t Milliseconds);
  void SetStartTime(int64_t Microseconds);  // only a value above 0 is stored
  void SetProgramId(int Value);             // only >= 0
  void SetMuxMaxDelay(float Seconds);       // only > 0
  void SetMuxPreload(float Seconds);        // only > 0
  void SetTitle(const std::string& Text);
  void SetAuthor(const std::string& Text);
  void SetCopyright(const std::string& Text);
  void SetComment(const std::string& Text);
  void SetAlbum(const std::string& Text);
  void SetGenre(const std::string& Text);
  void SetYear(int Value);                   // only > 0
  void SetTrack(int Value);                  // only > 0
  void SetRecordTimestamp(int64_t Seconds);  // "timestamp": seconds since 1970-01-01 UTC
  void SetCopyTs(bool Value);                // "copyts"
  void SetVerbosity(int Level);
  // The engine's own Verbosity (which of its detail lines it logs) without
  // the libraries' process-wide log level that SetVerbosity also changes.
  void SetEngineVerbosity(int Level);
  // A duration or a date ("now", "2008-01-02 10:00:00") in µs; raises
  // FFMpegException naming the option and the text when the text is no time.
  enum class TTimeKind { tkDate, tkDuration };
  int64_t ParseTimeOption(const std::string& Name, const std::string& Text, TTimeKind Kind) const;

  // ---- video --------------------------------------------------------------
  void SetBitRate(const std::string& Name, const std::string& Value);
  void SetFrameRate(const std::string& Text);  // empty: nothing
  void SetFrameSize(const std::string& Text);  // empty: nothing
  void SetCropTop(int Pixels);                 // negative: nothing
  void SetCropBottom(int Pixels);
  void SetCropLeft(int Pixels);
  void SetCropRight(int Pixels);
  void SetPadTop(int Pixels);  // negative: nothing
  void SetPadBottom(int Pixels);
  void SetPadLeft(int Pixels);
  void SetPadRight(int Pixels);
  void SetPadColor(uint32_t Rgb);                // red in the low byte
  void SetPixelFormat(const std::string& Text);  // "list": logs the formats
  // "yuv420p,yuv420p10le": PixelFormatChoices; an unknown name raises
  // FFMpegException.
  void SetPixelFormatChoices(const std::string& Text);
  void SetAspectRatio(const std::string& Text);  // empty: nothing
  void SetQScale(float Q);
  void SetVideoCodec(const std::string& Name);  // "copy": stream copy; empty: nothing
  void SetVideoTag(const std::string& Text);    // four characters; empty: nothing
  void SetVideoDisable(bool Value);             // "vn": the next output takes no video
  void SetIntraMatrix(const std::string& Text);
  void SetInterMatrix(const std::string& Text);

  // ---- audio and subtitles ------------------------------------------------
  void SetAudioCodec(const std::string& Name);
  void SetAudioTag(const std::string& Text);
  void SetSubtitleCodec(const std::string& Name);
  void SetAudioDisable(bool Value);     // "an": the next output takes no audio
  void SetSubtitleDisable(bool Value);  // "sn": the next output takes no subtitles
  // "alang", "slang": the language of the next audio / subtitle stream.
  void SetAudioLanguage(const std::string& Text);
  // "af": a libavfilter chain for every encoded audio stream.
  void SetAudioFilter(const std::string& Chain);
  void SetSubtitleLanguage(const std::string& Text);
  void SetAudioSampleRate(int Hz);   // only > 0
  void SetAudioChannels(int Count);  // only > 0
  void SetAudioVolume(int Volume);   // only >= 0; 256 = unchanged
  void SetAudioSyncMethod(int Method);
  void SetVideoSyncMethod(int Method);

  // ---- target presets -----------------------------------------------------
  // "target": "[pal-|ntsc-|film-]type", the norm guessed when not given.
  void SetTarget(const std::string& Text);
  // Type "vcd", "svcd", "dvd", "dv", "dv50"; Norm "pal", "ntsc", "film" or
  // anything else to guess; DefaultNorm decides when the guess finds nothing.
  void ApplyTarget(const std::string& Type, const std::string& Norm, const std::string& DefaultNorm);

  // ---- frame hooks ----------------------------------------------------------
  // The input times in which the plug-in chain runs when no before hook is
  // assigned: a copy of Ranges sorted by end, scanned from the first. After a
  // picture later than the last range's end the plug-ins stay off for the
  // rest of the task. Empty: the plug-ins run on every picture. Set before
  // the task starts; ResetOptions empties it.
  void SetHookRanges(const std::vector<THookRange>& Ranges);

 protected:
  // The norm that the open inputs' video streams suggest (25 fps: PAL,
  // 29.97 or 23.976: NTSC), looking at inputs and their video streams in
  // order; none when no stream decides.
  virtual std::optional<TTargetNorm> GuessNormFromInputs() const;

  // New streams on output file OutputIndex ("newvideo", "newaudio",
  // "newsubtitle" use the last one); called only when that output exists.
  void NewVideoStream(int OutputIndex);
  void NewAudioStream(int OutputIndex);
  void NewSubtitleStream(int OutputIndex);
  // "vhook": adds a frame hook plug-in from its command line (the plug-in's
  // file name, then its arguments, separated by "|" when the text has one,
  // else by blanks; at most 63 words) and sets UsingVHook. Raises
  // FFMpegException "Failed to add video hook function: " and the text when
  // the plug-in cannot be added; the reason goes to the library log.
  void AddFrameHook(const std::string& CommandLine);

  // ---- frame hook plug-ins ------------------------------------------------
  // The task's plug-in chain ("vhook"), run on every decoded picture while
  // UsingVHook is set. Emptied (each plug-in released) by ResetOptions and
  // ReleaseResources.
  TFrameHookChain HookChain;

  // ---- the run ------------------------------------------------------------
  bool HasOutputFiles() const override { return options_.Output.OutputFileCount > 0; }
  bool HasInputFiles() const override { return options_.Input.InputFileCount > 0; }
  void Transcode() override;
  void CloseOpenCodecs() override;

 private:
  struct TOptionTableBuilder;  // the option table behind SetOption
  void MakeOptionHolders();
  void FreeOptionHolders();
  void CloseFiles();
  enum class TCropAxis { caVertical, caHorizontal };
  void SetCrop(int Pixels, int& Crop, int& Dimension, const char* Side, TCropAxis Axis);
  void SetPad(int Pixels, int& Pad, const char* Side);
  void SetCodecName(const std::string& Name, std::string& CodecName, int& StreamCopy);
  uint32_t ParseCodecTag(const std::string& Text, const char* Kind) const;
  TQuantMatrix ParseMatrix(const std::string& Text) const;
  enum class TFormatSide { fsInput, fsOutput, fsBoth };
  void ApplyFormatName(const std::string& Name, TFormatSide Side);
  TTargetNorm ChooseNorm(const std::string& Norm, const std::string& DefaultNorm);

  // Output set-up.
  const AVCodec* FindEncoder(AVCodecID Id, const std::string& Name) const;
  AVStream* AddOutputStream(int OutputIndex, AVMediaType Type, const AVCodec* Encoder, TOutputStreamCodec*& Setup);
  void ParseRcOverride(AVCodecContext* Codec) const;
  void SetVideoEncoderParameters(AVCodecContext* Codec, const AVCodec* Encoder, AVCodecID CodecId,
                                 AVStream* Stream) const;
  void SetOutputMetadata(AVFormatContext* Output) const;
  bool WantedStreams(const AVOutputFormat* Format, TStreamKinds& Want);
  // Beyond one stream of each kind (OutputTracks.cpp): the audio streams and
  // the subtitle streams of a new output, as "map_all_audio" and
  // "map_subtitles" ask (else one of each, as NewAudioStream and
  // NewSubtitleStream make it), and its chapters ("map_chapters"). Streams
  // left out are named in the log.
  void NewAudioStreams(int OutputIndex);
  void NewSubtitleStreams(int OutputIndex);
  bool WantsEverySubtitle() const;
  void CopyChapters(int OutputIndex);

  // Input opening, in the order OpenInputFile takes the steps.
  InputContextPtr OpenInputWithOptions(const std::string& FileName);
  bool ReadStreamInfo(AVFormatContext* Input, const std::string& FileName);
  int64_t SeekToStartTime(AVFormatContext* Input);
  void KeepInputFile(InputContextPtr Input, std::vector<TInputStreamCodec> Codecs, int64_t Timestamp,
                     const std::string& FileName);
  DictionaryPtr InputOpenParameters() const;
  InputContextPtr OpenInputContext(FormatContextPtr Prepared, const std::string& FileName, int& Code) const;
  AVCodecContextPtr MakeInputDecoder(AVFormatContext* Input, AVStream* Stream, const std::string& FileName,
                                     bool& RateEmuStream);
  void TakeInputVideo(AVFormatContext* Input, AVStream* Stream, AVCodecContext* Decoder, const std::string& FileName);

  // The run's view of the options, taken once when the run starts, and the
  // open files and codecs it works on (owned here, lent for the run).
  TRunSettings TakeRunSettings() const;
  TRunMedia LendRunMedia();

  // Codecs opened by the running transcode and not yet closed: whatever is
  // still listed when a run ends is closed by CloseOpenCodecs.
  TOpenCodecs OpenCodecs;

  TOptionState options_;
  int CodecThreadCount = 0;  // see SetCodecThreads
};

// Number conversions of option values; they raise EConvertError with
// "'%s' is not a valid integer value" / "... floating point value".
int OptionToInt(const std::string& Value);
int64_t OptionToInt64(const std::string& Value);
float OptionToFloat(const std::string& Value);

// Adds the "name=value" Value of the private option Option ("vopt", ...) to
// Options; a name given before gets the new value. A value without "=" or
// without a name raises FFMpegException.
void AddPrivateOption(TPrivateOptions& Options, const std::string& Option, const std::string& Value);

}  // namespace vx
