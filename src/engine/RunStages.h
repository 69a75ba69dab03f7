// The stages of one transcode run. Each stage gets the run's option snapshot
// (const), the files and codecs it works on (TRunMedia), the task's events
// (StageEvents.h: log lines, progress, hooks, stop requests) and the run's
// counters; it owns what it derives while the
// run goes on, per stream, and reads the fixed parts of the working tables.
//
//   TStreamMapping  which input stream feeds each output stream
//   TCodecSetup     encoder and decoder parameters, opening them, headers,
//                   trailers and closing the codecs again
//   TOutputWriter   encoders' packets and copied packets into the outputs
//   TPictureHooks   the frame hooks of a decoded picture
//   TVideoPath      deinterlacing and turning pictures upright (filters),
//                   frame-rate synchronisation
//   TPictureWork    the picture stage: crop, scale, pad
//   TMuxStage       the video encoders, the video statistics file, writing
//   TAudioPath      decoded samples to the encoder: volume, synchronisation,
//                   resampling, the encoder's frames
//   TSubtitlePath   decoded subtitles to their encoders
//   TReport         progress reports
//   TPacketLoop     reading, time stamps, decoding, handing frames on
//
// Three stages carry the packets: reading (the packet loop with decoding,
// the filters, the frame hooks, the synchronisation, audio and subtitles),
// pictures (TPictureWork) and muxing (TMuxStage: video encoding and writing).
// The frame hooks stay on the reading stage, the task's own thread, where
// the owner expects its hook events. They hand
// work on as TStageItems, in the order the reading stage made it; with one
// codec thread they run one after the other on the task's thread, else
// each on a thread of its own (StagePipeline.h).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "binding/FrameHook.h"
#include "engine/AudioFilters.h"
#include "engine/RunSettings.h"
#include "engine/StageEvents.h"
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

// The counters while a run goes on: every stage adds to them, the reports
// read them. FirstOutputBytes is where writing has got to in the first
// output file (the file size limit and the progress reports read it).
struct TRunTally {
  std::atomic<int64_t> VideoSize{0};
  std::atomic<int64_t> AudioSize{0};
  std::atomic<int64_t> ExtraSize{0};
  std::atomic<int> DupFrames{0};
  std::atomic<int> DropFrames{0};
  std::atomic<int64_t> FirstOutputBytes{0};
  // Filled at the end of the run, once every stage has ended.
  std::vector<TStreamTally> StreamTallies;
  TRunCounters Counters() const { return {VideoSize, AudioSize, ExtraSize, DupFrames, DropFrames, StreamTallies}; }
};

// A unit of work one stage hands to the next, in the order the reading
// stage made it.
struct TStageItem {
  enum class TKind {
    ikPicture,  // a decoded picture for the picture stage, and what each video output makes of it
    ikEncode,   // a finished picture for one video encoder, Count times
    ikFlush,    // the end of one video output: the last picture Count more times, then the encoder's rest
    ikPacket,   // a packet to write as it is
  };
  // The frames of one video output that a picture becomes.
  struct TCopies {
    int Output = 0;       // position in the output stream table
    int Count = 0;        // 0: the picture is dropped for this output
    int64_t First = 0;    // time of the first copy (encoder time base)
    int FrameNumber = 0;  // the stream's frame count after the copies
  };
  TKind Kind = TKind::ikPacket;
  int Output = -1;  // ikEncode, ikFlush, ikPacket
  int Input = -1;   // ikPicture: position in the input stream table
  AVFramePtr Frame;
  AVPacketPtr Packet;
  int64_t Pts = 0;               // ikPicture: the picture's time (µs)
  float Quality = 0;             // ikPicture, ikEncode: the decoded picture's quality
  std::vector<TCopies> Outputs;  // ikPicture
  TCopies Copies;                // ikEncode, ikFlush
};

// Where a stage hands its items on.
using TStageSink = std::function<void(TStageItem&&)>;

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
  void Describe(const TTranscodeTables& t, const TStageEvents& Events) const;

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
  TCodecSetup(const TRunSettings& Settings, const TRunMedia& Media, const TStageEvents& Events, TOpenCodecs& Codecs,
              TRunTally& Tally)
      : s_(Settings), m_(Media), events_(Events), codecs_(Codecs), tally_(Tally) {}
  // Parameters of each output stream's encoder (or of its copy) from its
  // source; the picture geometry of video outputs and two-pass files.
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
  const TStageEvents& events_;
  TOpenCodecs& codecs_;
  TRunTally& tally_;
  std::array<bool, MAX_FILES> headerWritten_{};
};

// Writes packets to the outputs. Each stage that makes packets has a
// writer of its own; the stream's writer state (TMuxState) belongs to the
// stage that makes the stream's packets. A writer that forwards hands its
// packets on (to the muxing stage) instead of writing them itself.
class TOutputWriter {
 public:
  TOutputWriter(const TRunSettings& Settings, const TRunMedia& Media, TRunTally& Tally)
      : s_(Settings), m_(Media), tally_(Tally) {}
  // From now on packets go to Forward, which takes them over, instead of
  // into the files.
  void ForwardTo(std::function<void(int Output, AVPacketPtr Packet)> Forward) { forward_ = std::move(Forward); }
  // Writes Packet (stream time base) of the output stream at table position
  // Output; a decoding time that goes back is nudged forward. Raises
  // FFMpegException when writing fails.
  void Write(TOutputStreamEntry& Ost, int Output, AVPacket* Packet);
  // Hands one frame (or the end, for null) to Ost's encoder and writes every
  // packet it gives back. Returns the bytes written.
  int Encode(TOutputStreamEntry& Ost, int Output, AVFrame* Frame);
  // Writes a packet whose times the forwarding writer already settled.
  void Mux(int FileIndex, AVPacket* Packet);

 private:
  const TRunSettings& s_;
  const TRunMedia& m_;
  TRunTally& tally_;
  std::function<void(int, AVPacketPtr)> forward_;
  AVPacketPtr packet_ = MakePacket();
};

class TPictureHooks {
 public:
  TPictureHooks(const TRunSettings& Settings, const TStageEvents& Events, const TFrameHookChain& Chain)
      : s_(Settings), events_(Events), chain_(Chain), pluginsOn_(Settings.Hooks.UsingVHook) {}
  // Contract: Picture is a decoded (and filtered), reference-counted picture
  // of input stream Input, at Pts (µs). When it is hooked, it afterwards
  // refers to the stream's hook picture instead of the decoder's planes (its
  // other properties unchanged); the decoder's planes are never written.
  void Process(int Input, AVFrame* Picture, int64_t Pts);

 private:
  // The hook buffer of an input stream: its pictures after the hooks, in
  // the filtered picture's format and size. Reference-counted, because
  // encoders may still hold earlier pictures written into it.
  struct THookPictures {
    AVFramePtr Current;
    std::vector<AVFramePtr> Spares;
  };
  void DecideAction(int64_t Pts);
  void RunCustomHook(AVFrame* Working, int64_t Pts);
  bool ToBitmap(const AVFrame* Working);
  bool FromBitmap(AVFrame* Working);
  void RunPlugins(AVFrame* Working, int64_t Pts) const;
  void GiveUpCustomHook();
  const TRunSettings& s_;
  const TStageEvents& events_;
  const TFrameHookChain& chain_;
  bool pluginsOn_;                   // off for the rest of the run once stopped
  int frameNumber_ = 0;              // pictures that entered pre-processing
  THookAction action_ = haContinue;  // decision for the plug-ins; kept between pictures
  std::size_t currentRange_ = 0;
  bool customHookGivenUp_ = false;
  std::map<int, THookPictures> pictures_;
  // The custom hook's picture in packed BGR and the conversions to and from
  // it (remade when the picture's size or format changes).
  THookBitmap bitmap_;
  SwsContextPtr toRgb_;
  SwsContextPtr fromRgb_;
};

class TReport {
 public:
  enum class TKind { rkProgress, rkFinal };
  TReport(const TRunSettings& Settings, const TRunMedia& Media, const TStageEvents& Events, const TRunTally& Tally)
      : s_(Settings), m_(Media), events_(Events), tally_(Tally) {}
  // Reports when the task's progress period has passed since the last one.
  void Progress(const TTranscodeTables& t);
  // A progress report reads what the stages publish while they run; the
  // final one, made when they have ended, reads the first output's size.
  void Report(const TTranscodeTables& t, TKind Kind);
  void Started(int64_t NowUs) { lastReportTime_ = NowUs; }

 private:
  std::string QualityText(const TOutputStreamEntry& Ost, float Quality, int FrameNumber, TKind Kind);
  void Deliver(std::string Text, int FrameNumber, int Fps, float Quality, double OutputTime, int64_t TotalSize,
               TKind Kind) const;
  const TRunSettings& s_;
  const TRunMedia& m_;
  const TStageEvents& events_;
  const TRunTally& tally_;
  int64_t lastReportTime_ = 0;
  std::array<uint64_t, 52> qpHistogram_{};  // quantiser values of this run's reports
};

// The video statistics file: a line per encoded picture.
class TVideoStatsFile {
 public:
  TVideoStatsFile(const TRunSettings& Settings, const TRunTally& Tally) : s_(Settings), tally_(Tally) {}
  // A line for Ost's last encoded picture of FrameSize bytes, with the
  // stream's frame count and synchronisation position after it.
  void Write(const TOutputStreamEntry& Ost, int FrameSize, int FrameNumber, int64_t SyncOpts);

 private:
  const TRunSettings& s_;
  const TRunTally& tally_;
  FilePtr file_;
};

class TAudioPath {
 public:
  TAudioPath(const TRunSettings& Settings, const TRunMedia& Media, const TStageEvents& Events, TOutputWriter& Writer)
      : s_(Settings), m_(Media), events_(Events), writer_(Writer), filters_(Settings, Events) {}
  // Decoded audio of Ist into its packed 16-bit samples (volume applied).
  // False when the frame cannot be converted.
  bool TakeDecoded(TInputStreamEntry& Ist, const AVFrame* Frame) const;
  // Ist's samples to the encoder of output Output (Ost), kept in step with
  // Sync's clock.
  void Output(TOutputStreamEntry& Ost, int Output, const TInputStreamEntry& Ist, const TInputStreamEntry& Sync);
  void Flush(TOutputStreamEntry& Ost, int Output);

 private:
  // The audio path's own state of one output stream: the queue holds packed
  // samples in the encoder's layout and rate, in QueueFormat, until the
  // encoder's own sample format at the last step.
  struct TStream {
    bool Started = false;  // the first block came (Resample taken from the set-up)
    bool Resample = false;
    SwrContextPtr Resampler;      // decoder s16 → QueueFormat (rate, layout, drift)
    int ResamplerInChannels = 0;  // the decoder side the resampler was made for
    int ResamplerInRate = 0;
    // Fixed with the first samples: the packed form of the encoder's format
    // behind a resampler (its output keeps that precision), else s16.
    AVSampleFormat QueueFormat = AV_SAMPLE_FMT_NONE;
    int QueueSampleBytes = 0;    // bytes of one sample of every channel
    std::vector<uint8_t> Queue;  // samples not yet encoded (QueueFormat, encoder channels)
    SwrContextPtr ToEncoderFormat;
    AVFramePtr Frame;  // reused for every frame; holds FrameCapacity samples
    int FrameCapacity = 0;
    int64_t NextPts = NO_TIMESTAMP;  // pts of the next encoder frame (samples); none before the first
    // The source's lead before its first sound, for containers that keep no
    // audio start time: silence still to add (encoder samples) or source
    // samples still to drop (decoder samples). Decided on the first block.
    bool LeadDecided = false;
    int64_t LeadSilence = 0;
    int64_t LeadToDrop = 0;
    int64_t PtsShift = 0;  // added to every frame's time (encoder samples)
    bool IsStart = true;   // synchronisation has not adjusted yet
  };
  // Everything one call works on.
  struct TTarget {
    TOutputStreamEntry& Ost;
    int Output;
    TStream& Own;
  };
  enum class TQueueEnd { qeMore, qeLast };
  // Decoded packed 16-bit samples of one block, with their layout and rate.
  struct TBlock {
    const uint8_t* Data;
    int Size;  // bytes
    int Channels;
    int Rate;
  };
  void OutputAtSourceTime(const TTarget& a, TBlock Block, double SourceTime, double Fillable);
  void OutputInStep(const TTarget& a, TBlock Block, double SourceTime, double Fillable);
  void SkipDiscontinuity(TOutputStreamEntry& Ost, double JumpSeconds) const;
  void PrepareResampler(const TTarget& a, int Channels, int Rate);
  void DecideLead(const TTarget& a, double SourceTime, int DecRate);
  void ConvertAndQueue(const TTarget& a, const uint8_t* Samples, int Bytes, int Channels);
  void AddSilence(const TTarget& a, int64_t Bytes, int Channels);
  void DrainResampler(const TTarget& a);
  void QueueAndEncode(const TTarget& a, const uint8_t* Block, int Bytes, TQueueEnd End);
  void EncodeSamples(const TTarget& a, const uint8_t* Queued, int Samples);
  const TRunSettings& s_;
  const TRunMedia& m_;
  const TStageEvents& events_;
  TOutputWriter& writer_;
  std::map<int, TStream> streams_;
  TAudioFilters filters_;
  std::vector<uint8_t> silence_;
  std::vector<uint8_t> resampled_;
};

class TSubtitlePath {
 public:
  TSubtitlePath(const TStageEvents& Events, TOutputWriter& Writer) : events_(Events), writer_(Writer) {}
  // A decoded Subtitle of Ist, whose packet had the presentation time Pts
  // (Ist's time base), to the encoder of output Output (Ost).
  void Output(TOutputStreamEntry& Ost, int Output, const TInputStreamEntry& Ist, AVSubtitle& Subtitle, int64_t Pts);

 private:
  const TStageEvents& events_;
  TOutputWriter& writer_;
  std::vector<uint8_t> buffer_ = std::vector<uint8_t>(65536);
};

// The reading stage's part of video: the filters and the synchronisation,
// which decides how many frames each picture becomes and when.
class TVideoPath {
 public:
  TVideoPath(const TRunSettings& Settings, const TStageEvents& Events, TRunTally& Tally)
      : s_(Settings), events_(Events), tally_(Tally), filters_(Settings, Events) {}
  // Ist's decoded Picture through the deinterlacer and the upright turn;
  // Deliver gets what comes out with its time (TVideoFilters::Filter).
  void Filter(TInputStreamEntry& Ist, AVFrame* Picture, int64_t Pts, const TVideoFilters::TDeliver& Deliver) {
    filters_.Filter(Ist, Picture, Pts, Deliver);
  }
  // At the end of Ist's pictures: those the filters held back.
  void DrainFilters(TInputStreamEntry& Ist, const TVideoFilters::TDeliver& Deliver) { filters_.Drain(Ist, Deliver); }
  // The frames of output Output (Ost) that the next picture becomes, as
  // Sync's clock asks for; the stream's clock moves on by them.
  TStageItem::TCopies Account(TOutputStreamEntry& Ost, int Output, const TInputStreamEntry& Sync);
  // At the end of the source, when a picture was encoded: the copies of the
  // last one that make the output cover the source's last picture.
  TStageItem::TCopies AccountEnd(TOutputStreamEntry& Ost, int Output, const TInputStreamEntry& Sync);

 private:
  bool Synchronised(const TOutputStreamEntry& Ost) const;
  int FramesLeft(const TOutputStreamEntry& Ost) const;
  int FrameCount(TOutputStreamEntry& Ost, const TInputStreamEntry& Sync);
  const TRunSettings& s_;
  const TStageEvents& events_;
  TRunTally& tally_;
  TVideoFilters filters_;
};

// The picture stage: per video output crop, scale and pad into the picture
// the encoder gets.
class TPictureWork {
 public:
  TPictureWork(const TRunSettings& Settings, const TStageEvents& Events, const TTranscodeTables& Tables)
      : s_(Settings), events_(Events), t_(Tables) {}
  // An ikPicture becomes an ikEncode per output that takes it; other items
  // pass on unchanged.
  void Handle(TStageItem&& Item, const TStageSink& Next);

 private:
  // The picture stage's own state of one video output.
  struct TStream {
    AVFramePtr Temp;                 // encoder's format and size
    std::vector<AVFramePtr> Spares;  // earlier ones still held by the encoder
    SwsContextPtr Scaler;
  };
  AVFramePtr Finish(const TOutputStreamEntry& Ost, TStream& Own, const AVFrame* Picture, float Quality);
  const AVFrame* Reformat(const TOutputStreamEntry& Ost, TStream& Own, const AVFrame* Picture, uint8_t* Data[4],
                          int Lines[4]);
  const TRunSettings& s_;
  const TStageEvents& events_;
  const TTranscodeTables& t_;
  std::map<int, TStream> streams_;
};

// The muxing stage's part of video: encoding each finished picture as many
// times as the synchronisation asked, the end of each encoder, the video
// statistics; and the packets handed on, written in their order.
class TMuxStage {
 public:
  TMuxStage(const TRunSettings& Settings, const TRunMedia& Media, const TStageEvents& Events, TTranscodeTables& Tables,
            TRunTally& Tally)
      : s_(Settings), events_(Events), t_(Tables), writer_(Settings, Media, Tally), stats_(Settings, Tally) {}
  void Handle(TStageItem&& Item);

 private:
  // The last picture of each video output: the end of the stream may repeat it.
  std::map<int, AVFramePtr> last_;
  void Encode(int Output, AVFramePtr Frame, TStageItem::TCopies Copies);
  void Flush(int Output, TStageItem::TCopies Copies);
  int EncodeCopies(int Output, AVFrame* Frame, TStageItem::TCopies Copies);
  const TRunSettings& s_;
  const TStageEvents& events_;
  TTranscodeTables& t_;
  TOutputWriter writer_;
  TVideoStatsFile stats_;
};

class TPacketLoop {
 public:
  struct TStages {
    TOutputWriter& Writer;
    TPictureHooks& Hooks;
    TAudioPath& Audio;
    TVideoPath& Video;
    TSubtitlePath& Subtitles;
    TReport& Report;
  };
  TPacketLoop(const TRunSettings& Settings, const TRunMedia& Media, const TStageEvents& Events,
              std::function<void()> WaitWhilePaused, TTranscodeTables& Tables, TRunTally& Tally, TStages Stages);
  // Where the loop hands its pictures and video ends (the picture stage).
  void HandTo(TStageSink Next) { next_ = std::move(Next); }
  // Called at every step of the loop: raises the failure of a stage that
  // runs beside it.
  void CheckWith(std::function<void()> Check) { check_ = std::move(Check); }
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
  void HandlePicture(int Index, AVFrame* Picture, int64_t Pts);
  void SendAudio(int Index);
  void TakeFrameTime(TInputStreamEntry& Ist, const AVFrame* Frame) const;
  void EmulateRate(TInputStreamEntry& Ist) const;
  void CopyPacket(TOutputStreamEntry& Ost, int Output, TInputStreamEntry& Ist, AVPacket* Packet);
  const TRunSettings& s_;
  const TRunMedia& m_;
  const TStageEvents& events_;
  std::function<void()> waitWhilePaused_;
  TTranscodeTables& t_;
  TRunTally& tally_;
  TStages stages_;
  TStageSink next_;
  std::function<void()> check_;
  AVPacketPtr packet_ = MakePacket();
  AVPacketPtr outPacket_ = MakePacket();
  // The input time offsets (µs); discontinuities are absorbed into them.
  std::vector<int64_t> tsOffset_;
  // Video outputs that were given a picture to encode (the end may repeat it).
  std::vector<bool> pictureSent_;
  // Packets read per input stream (position in the input stream table).
  std::vector<int64_t> packetsRead_;
  // The loop ended at a limit (frames, time, size, the shortest input), not
  // at the end of the inputs.
  bool cutShort_ = false;
};

class TStagePipeline;

// One transcode from set-up to end: the tables and every stage, made when
// the run starts and gone when it ends. With more than one codec thread and
// a video output to encode, the picture and muxing stages run on threads of
// their own beside the reading stage.
class TTranscodeRun {
 public:
  TTranscodeRun(TRunSettings Settings, TRunMedia Media, const TStageEvents& Events,
                std::function<void()> WaitWhilePaused, TOpenCodecs& Codecs, const TFrameHookChain& Chain);
  ~TTranscodeRun();
  TTranscodeRun(const TTranscodeRun&) = delete;
  TTranscodeRun& operator=(const TTranscodeRun&) = delete;
  void Setup();
  void Loop();
  void End();
  TRunCounters Counters() const { return tally_.Counters(); }

 private:
  bool SideBySide() const;
  const TRunSettings s_;
  const TRunMedia media_;
  const TStageEvents& events_;
  TRunTally tally_;
  TTranscodeTables tables_;
  TStreamMapping mapping_;
  TCodecSetup setup_;
  TOutputWriter writer_;
  TReport report_;
  TAudioPath audio_;
  TSubtitlePath subtitles_;
  TVideoPath video_;
  TPictureHooks hooks_;
  TPictureWork pictures_;
  TMuxStage mux_;
  TPacketLoop loop_;
  std::unique_ptr<TStagePipeline> pipeline_;  // the stage threads, while they run
};

}  // namespace vx
