// Stream mapping: the working tables of the inputs and outputs, and the
// input stream that feeds each output stream ("map", the stream the output
// stream was made for, "programid", or the first unused stream of the
// output's type).
#include "binding/CodecLibraries.h"
#include "binding/FormatText.h"
#include "engine/FFMpegException.h"
#include "engine/RunStages.h"

namespace vx {

void TStreamMapping::Build(TTranscodeTables& t) const {
  AddInputs(t);
  int outputStreamCount = 0;
  for (const TRunMedia::TOutput& output : m_.Outputs) {
    if (output.File->nb_streams == 0) throw FFMpegException("Output file does not contain any stream");
    outputStreamCount += static_cast<int>(output.File->nb_streams);
  }
  CheckMaps(t, outputStreamCount);

  int k = 0;
  for (int f = 0; f < static_cast<int>(m_.Outputs.size()); ++f) {
    AVFormatContext* oc = m_.Outputs[f].File;
    for (unsigned s = 0; s < oc->nb_streams; ++s, ++k) {
      TOutputStreamEntry ost;
      ost.FileIndex = f;
      ost.StreamIndex = static_cast<int>(s);
      ost.Stream = oc->streams[s];
      ost.Encoder = m_.Outputs[f].Encoders[s];
      ost.StreamCopy = s_.Output.Files[f].StreamCopy[s];
      const AVMediaType type = ost.Encoder->codec_type;
      int source = -1;
      const TStreamSource fixed =
          s < s_.Output.Files[f].Sources.size() ? s_.Output.Files[f].Sources[s] : TStreamSource{};
      if (!s_.Output.StreamMaps.empty()) {
        source = MappedSource(t, k, ost, type);
      } else if (fixed.Set()) {
        source = FixedSource(t, fixed, type);
        ost.SyncSource = source;
      } else {
        source = s_.Output.ProgramId != 0 ? ProgramSource(t, type) : FirstFreeSource(t, type);
        ost.SyncSource = source;
      }
      if (source < 0) {
        ff::av_dump_format(oc, f, oc->url, 1);
        throw FFMpegException(FormatText("Could not find input stream matching output stream #%d.%d", f, s));
      }
      ost.SourceIndex = source;
      t.InputStreams[source].Discard = false;
      t.OutputStreams.push_back(std::move(ost));
    }
  }
}

void TStreamMapping::AddInputs(TTranscodeTables& t) const {
  for (int f = 0; f < static_cast<int>(s_.Inputs.size()); ++f) {
    const TRunInput& input = s_.Inputs[f];
    const TRunMedia::TInput& media = m_.Inputs[f];
    TInputFileEntry file;
    file.FirstStream = static_cast<int>(t.InputStreams.size());
    file.StreamCount = static_cast<int>(media.File->nb_streams);
    t.Files.push_back(file);
    for (unsigned s = 0; s < media.File->nb_streams; ++s) {
      TInputStreamEntry ist;
      ist.FileIndex = f;
      ist.StreamIndex = static_cast<int>(s);
      ist.Stream = media.File->streams[s];
      ist.Decoder = media.Decoders[s];
      ist.RateEmu = input.RateEmu[s];
      if (ist.RateEmu) ist.Start = ff::av_gettime();
      ist.Decoded = MakeFrame();
      t.InputStreams.push_back(std::move(ist));
    }
  }
}

void TStreamMapping::CheckMaps(const TTranscodeTables& t, int outputStreamCount) const {
  const int maps = static_cast<int>(s_.Output.StreamMaps.size());
  if (maps > 0 && maps != outputStreamCount)
    throw FFMpegException("Number of stream maps must match number of output streams");
  const int inputs = static_cast<int>(s_.Inputs.size());
  for (const TStreamMap& m : s_.Output.StreamMaps) {
    if (m.FileIndex < 0 || m.FileIndex >= inputs || m.StreamIndex < 0 ||
        m.StreamIndex >= t.Files[m.FileIndex].StreamCount)
      throw FFMpegException(FormatText("Could not find input stream #%d.%d", m.FileIndex, m.StreamIndex));
    if (m.SyncFileIndex < 0 || m.SyncFileIndex >= inputs || m.SyncStreamIndex < 0 ||
        m.SyncStreamIndex >= t.Files[m.SyncFileIndex].StreamCount)
      throw FFMpegException(FormatText("Could not find sync stream #%d.%d", m.SyncFileIndex, m.SyncStreamIndex));
  }
}

int TStreamMapping::MappedSource(const TTranscodeTables& t, int mapIndex, TOutputStreamEntry& ost,
                                 AVMediaType type) const {
  const TStreamMap& m = s_.Output.StreamMaps[mapIndex];
  const int source = t.Files[m.FileIndex].FirstStream + m.StreamIndex;
  if (t.InputStreams[source].Stream->codecpar->codec_type != type) {
    AVFormatContext* oc = m_.Outputs[ost.FileIndex].File;
    ff::av_dump_format(oc, ost.FileIndex, oc->url, 1);
    throw FFMpegException(FormatText("Codec type mismatch for mapping #%d.%d -> #%d.%d", m.FileIndex, m.StreamIndex,
                                     ost.FileIndex, ost.StreamIndex));
  }
  ost.SyncSource = t.Files[m.SyncFileIndex].FirstStream + m.SyncStreamIndex;
  return source;
}

// The input stream an output stream was made for (every audio track, each
// subtitle stream); -1 when it is gone or of another type.
int TStreamMapping::FixedSource(const TTranscodeTables& t, TStreamSource fixed, AVMediaType type) const {
  if (fixed.File >= static_cast<int>(t.Files.size()) || fixed.Stream >= t.Files[fixed.File].StreamCount) return -1;
  const int source = t.Files[fixed.File].FirstStream + fixed.Stream;
  return t.InputStreams[source].Stream->codecpar->codec_type == type ? source : -1;
}

// The first unused stream of Type in the chosen program of any input.
int TStreamMapping::ProgramSource(const TTranscodeTables& t, AVMediaType type) const {
  for (int fi = 0; fi < static_cast<int>(s_.Inputs.size()); ++fi) {
    const AVFormatContext* ic = m_.Inputs[fi].File;
    for (unsigned p = 0; p < ic->nb_programs; ++p) {
      if (ic->programs[p]->id != s_.Output.ProgramId) continue;
      for (unsigned j = 0; j < ic->programs[p]->nb_stream_indexes; ++j) {
        const int candidate = t.Files[fi].FirstStream + static_cast<int>(ic->programs[p]->stream_index[j]);
        if (t.InputStreams[candidate].Discard && t.InputStreams[candidate].Stream->codecpar->codec_type == type)
          return candidate;
      }
    }
  }
  return -1;
}

// The first stream of Type that no output uses yet; else the last of Type
// (one input stream may feed several outputs). Streams the input discards
// are never taken. Within one input, the stream the format library rates
// best of its type goes first while it is free: files from some muxers lead
// with empty or nearly empty streams (three video streams of which the first
// two hold no picture; nine sound streams of which the first holds four
// frames), and their first stream would give an output without content.
int TStreamMapping::FirstFreeSource(const TTranscodeTables& t, AVMediaType type) const {
  const auto usable = [&](const TInputStreamEntry& ist) {
    return ist.Stream->codecpar->codec_type == type && ist.Stream->discard != AVDISCARD_ALL;
  };
  for (int f = 0; f < static_cast<int>(t.Files.size()); ++f) {
    const TInputFileEntry& file = t.Files[f];
    const int best = ff::av_find_best_stream(m_.Inputs[f].File, type, -1, -1, nullptr, 0);
    if (best >= 0 && best < file.StreamCount) {
      const int j = file.FirstStream + best;
      if (t.InputStreams[j].Discard && usable(t.InputStreams[j])) return j;
    }
    for (int j = file.FirstStream; j < file.FirstStream + file.StreamCount; ++j)
      if (t.InputStreams[j].Discard && usable(t.InputStreams[j])) return j;
  }
  for (int j = static_cast<int>(t.InputStreams.size()) - 1; j >= 0; --j)
    if (usable(t.InputStreams[j])) return j;
  return -1;
}

void TStreamMapping::Describe(const TTranscodeTables& t, const TEngineRun& task) const {
  for (int f = 0; f < static_cast<int>(m_.Outputs.size()); ++f)
    ff::av_dump_format(m_.Outputs[f].File, f, m_.Outputs[f].File->url, 1);
  if (s_.Verbosity < elError || !task.OnLog) return;
  task.Log(elInfo, "Stream mapping:");
  for (const TOutputStreamEntry& ost : t.OutputStreams) {
    const TInputStreamEntry& src = t.InputStreams[ost.SourceIndex];
    task.Log(elInfo,
             FormatText("  Stream #%d.%d -> #%d.%d", src.FileIndex, src.StreamIndex, ost.FileIndex, ost.StreamIndex));
    if (ost.SyncSource != ost.SourceIndex) {
      const TInputStreamEntry& sync = t.InputStreams[ost.SyncSource];
      task.Log(elInfo, FormatText(" [sync #%d.%d]", sync.FileIndex, sync.StreamIndex));
    }
  }
}

}  // namespace vx
