// The stages of one transcode run. Each stage gets the run's option snapshot
// (const), the files and codecs it works on (TRunMedia), the task for its
// log lines, stop requests and owner callbacks, and the entries of the
// working tables it works on; what it derives or
// changes while the run goes on is its own state, gone when the run ends.
//
//   TStreamMapping  which input stream feeds each output stream
//   TCodecSetup     encoder and decoder parameters, opening them, headers,
//                   trailers and closing the codecs again
//   TOutputWriter   encoders' packets and copied packets into the outputs
//   TPictureHooks   the frame hooks of a decoded picture
//   TVideoPath      deinterlacing and turning pictures upright (filters),
//                   frame-rate synchronisation, crop, scale, pad, encoding
//   TAudioPath      decoded samples to the encoder: volume, synchronisation,
//                   resampling, the encoder's frames
//   TReport         progress reports, the video statistics file
//   TPacketLoop     reading, time stamps, decoding, handing frames on
//
// Threads: a run and its stages live on the task's worker thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "binding/FrameHook.h"
#include "engine/AudioFilters.h"
#include "engine/EngineRun.h"
#include "engine/RunSettings.h"
#include "engine/TranscodeTables.h"
#include "engine/VideoFilters.h"

namespace vx {

// The longest gap in a sync source's times that the output fills, with
// copies of a picture or with silence (seconds): the length of the source's
// input file, or a few seconds when that length is not known. A longer gap
// is a discontinuity (damaged time stamps), left out of the output's time
// line instead of filled.
double FillableGapSeconds(const TRunSettings& Settings, int FileIndex);

// An output stream of a run and the packets it met: those its source stream
// gave the run, and those the muxer took for it.
struct TStreamTally {
  int File = 0;
  int Stream = 0;
  int SourceFile = 0;
  int SourceStream = 0;
  int64_t SourcePackets = 0;
  int64_t Written = 0;
};

// Counters of a run (bytes, frames), readable by the task's owner after it.
struct TRunCounters {
  int64_t VideoSize = 0;
  int64_t AudioSize = 0;
  int64_t ExtraSize = 0;
  int DupFrames = 0;
  int DropFrames = 0;
  // One entry per output stream, in the output stream table's order; filled
  // once the trailers are written, empty when the run ended by an error.
  std::vector<TStreamTally> StreamTallies;
};

enum class TCodecRole { crEncoder, crDecoder };

// The two safety lists: codecs a run opened and has not closed yet. They
// outlive the run, so a run that fails midway still has every open codec
// closed afterwards (CloseAll), encoders before decoders, each under the
// codec lock, before the option state releases the contexts.
class TOpenCodecs {
 public:
  // Opens Codec under the codec lock and lists it. False when it fails,
  // with the library's error code in *Code when given.
  // Options (may be null) is the dictionary of avcodec_open2: on return it
  // holds the entries the codec did not take.
  bool Open(AVCodecContext* Context, const AVCodec* Codec, TCodecRole Role, int* Code = nullptr,
            AVDictionary** Options = nullptr);
  // Closes Context when it is listed (and frees its two-pass statistics).
  void Close(AVCodecContext* Context, TCodecRole Role);
  void CloseAll();

 private:
  std::vector<AVCodecContext*>& List(TCodecRole Role) { return Role == TCodecRole::crEncoder ? encoders_ : decoders_; }
  std::vector<AVCodecContext*> encoders_;
  std::vector<AVCodecContext*> decoders_;
};

class TStreamMapping {
 public:
  TStreamMapping(const TRunSettings& Settings, const TRunMedia& Media) : s_(Settings), m_(Media) {}
  // Fills the input file and stream tables and the output stream table with
  // the source and sync stream of each output stream. Raises FFMpegException
  // for maps that do not fit and output streams nothing can feed.
  void Build(TTranscodeTables& t) const;
  // Dumps the outputs and logs "Stream mapping:".
  void Describe(const TTranscodeTables& t, const TEngineRun& Task) const;

 private:
  void AddInputs(TTranscodeTables& t) const;
  void CheckMaps(const TTranscodeTables& t, int OutputStreamCount) const;
  int MappedSource(const TTranscodeTables& t, int MapIndex, TOutputStreamEntry& Ost, AVMediaType Type) const;
  int FixedSource(const TTranscodeTables& t, TStreamSource Fixed, AVMediaType Type) const;
  int ProgramSource(const TTranscodeTables& t, AVMediaType Type) const;
  int FirstFreeSource(const TTranscodeTables& t, AVMediaType Type) const;
  const TRunSettings& s_;
  const TRunMedia& m_;
};

class TCodecSetup {
 public:
  TCodecSetup(const TRunSettings& Settings, const TRunMedia& Media, const TEngineRun& Task, TOpenCodecs& Codecs,
              TRunCounters& Counters)
      : s_(Settings), m_(Media), task_(Task), codecs_(Codecs), counters_(Counters) {}
  // Parameters of each output stream's encoder (or of its copy) from its
  // source; scalers, temporary pictures and two-pass files.
  void PrepareStreams(TTranscodeTables& t);
  void OpenEncoders(TTranscodeTables& t);
  void OpenDecoders(TTranscodeTables& t);
  // The outputs' global metadata from the inputs ("map_meta_data",
  // "copy_metadata"); it writes into the output files.
  void CopyMetadata();
  void WriteHeaders();
  // Trailers of the outputs whose header was written.
  void WriteTrailers();
  void CloseCodecs(TTranscodeTables& t);

 private:
  void PrepareCopy(TOutputStreamEntry& Ost, const TInputStreamEntry& Ist) const;
  void PrepareVideo(TOutputStreamEntry& Ost, const TInputStreamEntry& Ist) const;
  void PrepareColour(TOutputStreamEntry& Ost, TInputStreamEntry& Ist) const;
  void OpenPassLog(TOutputStreamEntry& Ost, int Index) const;
  const TRunSettings& s_;
  const TRunMedia& m_;
  const TEngineRun& task_;
  TOpenCodecs& codecs_;
  TRunCounters& counters_;
  std::array<bool, MAX_FILES> headerWritten_{};
};

class TOutputWriter {
 public:
  TOutputWriter(const TRunSettings& Settings, const TRunMedia& Media, TRunCounters& Counters)
      : s_(Settings), m_(Media), counters_(Counters) {}
  // Writes Packet (stream time base) to Ost's output; a decoding time that
  // goes back is nudged forward. Raises FFMpegException when writing fails.
  void Write(TOutputStreamEntry& Ost, AVPacket* Packet);
  // Hands one frame (or the end, for null) to Ost's encoder and writes every
  // packet it gives back. Returns the bytes written.
  int Encode(TOutputStreamEntry& Ost, AVFrame* Frame);

 private:
  const TRunSettings& s_;
  const TRunMedia& m_;
  TRunCounters& counters_;
  AVPacketPtr packet_ = MakePacket();
};

class TPictureHooks {
 public:
  TPictureHooks(const TRunSettings& Settings, const TEngineRun& Task, const TFrameHookChain& Chain)
      : s_(Settings), task_(Task), chain_(Chain), pluginsOn_(Settings.Hooks.UsingVHook) {}
  // Contract: Picture is a decoded (and filtered), reference-counted picture
  // of Ist. When it is hooked, it afterwards refers to the stream's hook
  // picture instead of the decoder's planes (its other properties
  // unchanged); the decoder's planes are never written.
  void Process(TInputStreamEntry& Ist, AVFrame* Picture);

 private:
  void DecideAction(int64_t Pts);
  void RunCustomHook(AVFrame* Working, int64_t Pts);
  bool ToBitmap(const AVFrame* Working);
  bool FromBitmap(AVFrame* Working);
  void RunPlugins(AVFrame* Working, int64_t Pts) const;
  void GiveUpCustomHook();
  const TRunSettings& s_;
  const TEngineRun& task_;
  const TFrameHookChain& chain_;
  bool pluginsOn_;                   // off for the rest of the run once stopped
  int frameNumber_ = 0;              // pictures that entered pre-processing
  THookAction action_ = haContinue;  // decision for the plug-ins; kept between pictures
  std::size_t currentRange_ = 0;
  bool customHookGivenUp_ = false;
  // The custom hook's picture in packed BGR and the conversions to and from
  // it (remade when the picture's size or format changes).
  THookBitmap bitmap_;
  SwsContextPtr toRgb_;
  SwsContextPtr fromRgb_;
};

class TReport {
 public:
  enum class TKind { rkProgress, rkFinal };
  TReport(const TRunSettings& Settings, const TRunMedia& Media, const TEngineRun& Task, const TRunCounters& Counters)
      : s_(Settings), m_(Media), task_(Task), counters_(Counters) {}
  // Reports when the task's progress period has passed since the last one.
  void Progress(const TTranscodeTables& t);
  void Report(const TTranscodeTables& t, TKind Kind);
  // A line of the video statistics file for Ost's last encoded picture.
  void VideoStats(const TOutputStreamEntry& Ost, int FrameSize);
  void Started(int64_t NowUs) { lastReportTime_ = NowUs; }

 private:
  std::string QualityText(const TOutputStreamEntry& Ost, float Quality, int FrameNumber, TKind Kind);
  void Deliver(std::string Text, int FrameNumber, int Fps, float Quality, double OutputTime, int64_t TotalSize,
               TKind Kind) const;
  const TRunSettings& s_;
  const TRunMedia& m_;
  const TEngineRun& task_;
  const TRunCounters& counters_;
  int64_t lastReportTime_ = 0;
  std::array<uint64_t, 52> qpHistogram_{};  // quantiser values of this run's reports
  FilePtr vstats_;
};

class TAudioPath {
 public:
  TAudioPath(const TRunSettings& Settings, const TRunMedia& Media, const TEngineRun& Task, TOutputWriter& Writer)
      : s_(Settings), m_(Media), task_(Task), writer_(Writer), filters_(Settings, Task) {}
  // Decoded audio of Ist into its packed 16-bit samples (volume applied).
  // False when the frame cannot be converted.
  bool TakeDecoded(TInputStreamEntry& Ist, const AVFrame* Frame) const;
  // Ist's samples to Ost's encoder, kept in step with Sync's clock.
  void Output(TOutputStreamEntry& Ost, TInputStreamEntry& Ist, const TInputStreamEntry& Sync);
  void Flush(TOutputStreamEntry& Ost);

 private:
  enum class TQueueEnd { qeMore, qeLast };
  // Decoded packed 16-bit samples of one block, with their layout and rate.
  struct TBlock {
    const uint8_t* Data;
    int Size;  // bytes
    int Channels;
    int Rate;
  };
  void OutputAtSourceTime(TOutputStreamEntry& Ost, TBlock Block, double SourceTime, double Fillable);
  void OutputInStep(TOutputStreamEntry& Ost, TInputStreamEntry& Ist, TBlock Block, double SourceTime, double Fillable);
  void SkipDiscontinuity(TOutputStreamEntry& Ost, double JumpSeconds) const;
  void PrepareResampler(TOutputStreamEntry& Ost, int Channels, int Rate);
  void DecideLead(TOutputStreamEntry& Ost, double SourceTime, int DecRate);
  void ConvertAndQueue(TOutputStreamEntry& Ost, const uint8_t* Samples, int Bytes, int Channels);
  void AddSilence(TOutputStreamEntry& Ost, int64_t Bytes, int Channels);
  void DrainResampler(TOutputStreamEntry& Ost);
  void QueueAndEncode(TOutputStreamEntry& Ost, const uint8_t* Block, int Bytes, TQueueEnd End);
  void EncodeSamples(TOutputStreamEntry& Ost, const uint8_t* Queued, int Samples);
  const TRunSettings& s_;
  const TRunMedia& m_;
  const TEngineRun& task_;
  TOutputWriter& writer_;
  TAudioFilters filters_;
  std::vector<uint8_t> silence_;
  std::vector<uint8_t> resampled_;
};

class TVideoPath {
 public:
  TVideoPath(const TRunSettings& Settings, const TEngineRun& Task, TRunCounters& Counters, TOutputWriter& Writer)
      : s_(Settings), task_(Task), counters_(Counters), writer_(Writer), filters_(Settings, Task) {}
  // Ist's decoded Picture through the deinterlacer and the upright turn;
  // Deliver gets what comes out (TVideoFilters::Filter).
  void Filter(TInputStreamEntry& Ist, AVFrame* Picture, const TVideoFilters::TDeliver& Deliver) {
    filters_.Filter(Ist, Picture, Deliver);
  }
  // At the end of Ist's pictures: those the filters held back.
  void DrainFilters(TInputStreamEntry& Ist, const TVideoFilters::TDeliver& Deliver) { filters_.Drain(Ist, Deliver); }
  // Encodes Picture (of Ist) as many times as Sync's clock asks for. Returns
  // the bytes of the last encoded copy (0: none).
  int Output(TOutputStreamEntry& Ost, const TInputStreamEntry& Ist, const TInputStreamEntry& Sync, AVFrame* Picture);
  // At the end of the source: repeats the last picture until the output
  // covers the source's last picture, then ends the encoder.
  void Flush(TOutputStreamEntry& Ost, const TInputStreamEntry& Sync);

 private:
  bool Synchronised(const TOutputStreamEntry& Ost) const;
  int FramesLeft(const TOutputStreamEntry& Ost) const;
  int FrameCount(TOutputStreamEntry& Ost, const TInputStreamEntry& Sync);
  const AVFrame* Reformat(TOutputStreamEntry& Ost, const AVFrame* Picture, uint8_t* Data[4], int Lines[4]);
  void PrepareEncodeFrame(TOutputStreamEntry& Ost, const TInputStreamEntry& Ist, const AVFrame* Picture,
                          const AVFrame* Owner, uint8_t* const Data[4], const int Lines[4]);
  const TRunSettings& s_;
  const TEngineRun& task_;
  TRunCounters& counters_;
  TOutputWriter& writer_;
  TVideoFilters filters_;
};

class TPacketLoop {
 public:
  struct TStages {
    TOutputWriter& Writer;
    TPictureHooks& Hooks;
    TAudioPath& Audio;
    TVideoPath& Video;
    TReport& Report;
  };
  TPacketLoop(const TRunSettings& Settings, const TRunMedia& Media, const TEngineRun& Task,
              std::function<void()> WaitWhilePaused, TTranscodeTables& Tables, TRunCounters& Counters, TStages Stages);
  // Reads and converts until the inputs end, a limit is reached or a stop is
  // requested.
  void Run();
  // Drains every decoder (only when the inputs ended) and the encoders
  // behind it.
  void Drain();
  // Packets read so far from each input stream (input stream table order).
  const std::vector<int64_t>& PacketsRead() const { return packetsRead_; }

 private:
  int ChooseInput(double& BestOutput) const;
  bool FrameLimitReached() const;
  bool LimitReached(double BestOutput) const;
  void AdjustTimes(int File, TInputStreamEntry& Ist, AVPacket* Packet);
  int DecodePacket(int Index, AVPacket* Packet);
  int DecodeFrames(int Index, AVPacket* Packet);
  int DecodeSubtitle(int Index, AVPacket* Packet);
  void PassOn(int Index, AVPacket* Packet);
  void FlushOutputs(int Index);
  void HandleDecodedFrame(int Index, AVFrame* Frame);
  void HandlePicture(int Index, AVFrame* Picture);
  void SendToOutputs(int Index, AVFrame* Frame);
  void TakeFrameTime(TInputStreamEntry& Ist, const AVFrame* Frame) const;
  void EmulateRate(TInputStreamEntry& Ist) const;
  void CopyPacket(TOutputStreamEntry& Ost, TInputStreamEntry& Ist, AVPacket* Packet);
  void SubtitleOutput(TOutputStreamEntry& Ost, TInputStreamEntry& Ist, AVSubtitle& Subtitle, int64_t Pts);
  const TRunSettings& s_;
  const TRunMedia& m_;
  const TEngineRun& task_;
  std::function<void()> waitWhilePaused_;
  TTranscodeTables& t_;
  TRunCounters& counters_;
  TStages stages_;
  AVPacketPtr packet_ = MakePacket();
  AVPacketPtr outPacket_ = MakePacket();
  // The input time offsets (µs); discontinuities are absorbed into them.
  std::vector<int64_t> tsOffset_;
  std::vector<int64_t> packetsRead_;
  // The loop ended at a limit (frames, time, size, the shortest input), not
  // at the end of the inputs.
  bool cutShort_ = false;
};

// One transcode from set-up to end: the tables and every stage, made when
// the run starts and gone when it ends.
class TTranscodeRun {
 public:
  TTranscodeRun(TRunSettings Settings, TRunMedia Media, const TEngineRun& Task, std::function<void()> WaitWhilePaused,
                TOpenCodecs& Codecs, TRunCounters& Counters, const TFrameHookChain& Chain);
  void Setup();
  void Loop() { loop_.Run(); }
  void End();

 private:
  const TRunSettings s_;
  const TRunMedia media_;
  const TEngineRun& task_;
  TRunCounters& counters_;
  TTranscodeTables tables_;
  TStreamMapping mapping_;
  TCodecSetup setup_;
  TOutputWriter writer_;
  TReport report_;
  TPictureHooks hooks_;
  TAudioPath audio_;
  TVideoPath video_;
  TPacketLoop loop_;
};

}  // namespace vx
