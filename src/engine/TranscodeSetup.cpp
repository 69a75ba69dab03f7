// The transcode's set-up: working tables, stream mapping, codec parameters,
// opening the codecs and writing the headers. Then the packet loop runs and
// the end sequence closes everything.
#include <cstring>
#include <mutex>

#include "binding/CodecLibraries.h"
#include "binding/FormatText.h"
#include "binding/MyUtil.h"
#include "engine/FFmpeg.h"
#include "engine/TranscodeTables.h"

namespace vx {

// The tables own the pass-1 statistics files opened during set-up, and close any that are still
// open.
TTranscodeTables::~TTranscodeTables() {
  for (TOutputStreamEntry& ost : OutputStreams)
    if (ost.LogFile) ff::my_fclose(ost.LogFile);
}

namespace {

// Adjusts the audio encoder context to what the codec lists, before it is opened.
void PickAudioEncoderFormat(AVCodecContext* enc, const AVCodec* codec) {
  // The first listed sample format is taken, but S16 wins wherever it appears in the list. A codec
  // that lists nothing keeps the context's format, or gets S16 if none is set.
  if (codec->sample_fmts) {
    enc->sample_fmt = codec->sample_fmts[0];
    for (const AVSampleFormat* f = codec->sample_fmts; *f != AV_SAMPLE_FMT_NONE; ++f)
      if (*f == AV_SAMPLE_FMT_S16) enc->sample_fmt = *f;
  } else if (enc->sample_fmt == AV_SAMPLE_FMT_NONE) {
    enc->sample_fmt = AV_SAMPLE_FMT_S16;
  }
  if (codec->supported_samplerates) {
    int best = codec->supported_samplerates[0];
    // Takes an exact match, or else the nearest listed rate, where ties keep the earlier one. For
    // example, with 44100 and 48000 listed and 32000 asked for, the distances are 12100 and 16000,
    // so 44100 is chosen.
    for (const int* r = codec->supported_samplerates; *r; ++r) {
      if (*r == enc->sample_rate) {
        best = *r;
        break;
      }
      if (std::abs(*r - enc->sample_rate) < std::abs(best - enc->sample_rate)) best = *r;
    }
    enc->sample_rate = best;
  }
  if (codec->ch_layouts) {
    const AVChannelLayout* match = nullptr;
    // The list ends at an entry with no channels. An exactly equal layout returns at once and
    // keeps the context's layout as it is.
    for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels; ++l) {
      if (ff::av_channel_layout_compare(l, &enc->ch_layout) == 0) return;
      if (!match && l->nb_channels == enc->ch_layout.nb_channels) match = l;
    }
    // If no layout has the same channel count, the codec's first layout is used.
    if (!match) match = codec->ch_layouts;
    // The old layout is released before the copy replaces it.
    ff::av_channel_layout_uninit(&enc->ch_layout);
    ff::av_channel_layout_copy(&enc->ch_layout, match);
  }
  // Reached when the codec lists no layouts or none equals the requested one. It gives one tick
  // per sample, for example 1/48000.
  enc->time_base = AVRational{1, enc->sample_rate};
}

}  // namespace

// The three phases must run in this order: set-up fills the tables that the packet loop and the
// end sequence read.
void TCustomFFmpeg::Transcode() {
  TTranscodeTables tables;
  SetupTranscode(tables);
  RunPacketLoop(tables);
  EndTranscode(tables);
}

void TCustomFFmpeg::SetupTranscode(TTranscodeTables& t) {
  // 1-2. Input files and streams.
  for (int f = 0; f < InputFileCount; ++f) {
    AVFormatContext* ic = InputFiles[f].get();
    TInputFileEntry file;
    // FirstStream is the flat index of the file's stream 0, so stream s of file f sits at
    // Files[f].FirstStream + s. For example, if file 0 has 2 streams, file 1 starts at 2.
    file.FirstStream = static_cast<int>(t.InputStreams.size());
    file.StreamCount = static_cast<int>(ic->nb_streams);
    t.Files.push_back(file);
    for (unsigned s = 0; s < ic->nb_streams; ++s) {
      TInputStreamEntry ist;
      ist.FileIndex = f;
      ist.StreamIndex = static_cast<int>(s);
      ist.Stream = ic->streams[s];
      ist.Decoder = InputCodecs[f][s].Decoder.get();
      ist.RateEmu = InputCodecs[f][s].RateEmu;
      // The rate emulation clock starts when the table is built.
      if (ist.RateEmu) ist.Start = ff::av_gettime();
      ist.Decoded = MakeFrame();
      t.InputStreams.push_back(std::move(ist));
    }
  }

  // 3. Output streams.
  int outputStreamCount = 0;
  for (int f = 0; f < OutputFileCount; ++f) {
    // An output with no streams is rejected before any mapping is tried.
    if (OutputFiles[f]->nb_streams == 0) throw FFMpegException("Output file does not contain any stream");
    outputStreamCount += static_cast<int>(OutputFiles[f]->nb_streams);
  }
  // 4-5. Stream maps.
  if (StreamMapCount > 0 && StreamMapCount != outputStreamCount)
    throw FFMpegException("Number of stream maps must match number of output streams");
  // Maps are checked before use, so the index sums below stay inside InputStreams.
  for (int i = 0; i < StreamMapCount; ++i) {
    const TStreamMap& m = StreamMaps[i];
    if (m.FileIndex < 0 || m.FileIndex >= InputFileCount || m.StreamIndex < 0 ||
        m.StreamIndex >= t.Files[m.FileIndex].StreamCount)
      throw FFMpegException(FormatText("Could not find input stream #%d.%d", m.FileIndex, m.StreamIndex));
    if (m.SyncFileIndex < 0 || m.SyncFileIndex >= InputFileCount || m.SyncStreamIndex < 0 ||
        m.SyncStreamIndex >= t.Files[m.SyncFileIndex].StreamCount)
      throw FFMpegException(FormatText("Could not find sync stream #%d.%d", m.SyncFileIndex, m.SyncStreamIndex));
  }

  // 6. Output stream table and the source of each stream.
  int k = 0;
  for (int f = 0; f < OutputFileCount; ++f) {
    AVFormatContext* oc = OutputFiles[f].get();
    for (unsigned s = 0; s < oc->nb_streams; ++s, ++k) {
      TOutputStreamEntry ost;
      ost.FileIndex = f;
      ost.StreamIndex = static_cast<int>(s);
      ost.Stream = oc->streams[s];
      ost.Encoder = OutputCodecs[f][s].Encoder.get();
      ost.StreamCopy = OutputCodecs[f][s].StreamCopy;
      const AVMediaType type = ost.Encoder->codec_type;
      int source = -1;
      // Maps are either absent or one per output stream, in file order; k counts across all output
      // files.
      if (StreamMapCount > 0) {
        const TStreamMap& m = StreamMaps[k];
        source = t.Files[m.FileIndex].FirstStream + m.StreamIndex;
        if (t.InputStreams[source].Stream->codecpar->codec_type != type) {
          ff::av_dump_format(oc, f, oc->url, 1);
          throw FFMpegException(
              FormatText("Codec type mismatch for mapping #%d.%d -> #%d.%d", m.FileIndex, m.StreamIndex, f, s));
        }
        // The sync stream comes from the map and may differ from the source.
        ost.SyncSource = t.Files[m.SyncFileIndex].FirstStream + m.SyncStreamIndex;
      } else {
        // Takes the first stream of every program with this id whose type matches and which is
        // still unused (Discard is still true). The source < 0 conditions end all the loops at the
        // first hit.
        if (ProgramId != 0) {
          for (int fi = 0; fi < InputFileCount && source < 0; ++fi) {
            AVFormatContext* ic = InputFiles[fi].get();
            for (unsigned p = 0; p < ic->nb_programs && source < 0; ++p) {
              if (ic->programs[p]->id != ProgramId) continue;
              for (unsigned j = 0; j < ic->programs[p]->nb_stream_indexes; ++j) {
                const int candidate = t.Files[fi].FirstStream + static_cast<int>(ic->programs[p]->stream_index[j]);
                if (t.InputStreams[candidate].Discard &&
                    t.InputStreams[candidate].Stream->codecpar->codec_type == type) {
                  source = candidate;
                  break;
                }
              }
            }
          }
        } else {
          // First choice is the first unused stream of the type that the demuxer does not discard
          // entirely.
          for (int j = 0; j < static_cast<int>(t.InputStreams.size()) && source < 0; ++j)
            if (t.InputStreams[j].Discard && t.InputStreams[j].Stream->codecpar->codec_type == type &&
                t.InputStreams[j].Stream->discard != AVDISCARD_ALL)
              source = j;
          // Failing that, the last stream of the type is used even if taken, so one input stream
          // may feed several outputs.
          if (source < 0)
            for (int j = static_cast<int>(t.InputStreams.size()) - 1; j >= 0 && source < 0; --j)
              if (t.InputStreams[j].Stream->codecpar->codec_type == type &&
                  t.InputStreams[j].Stream->discard != AVDISCARD_ALL)
                source = j;
        }
        ost.SyncSource = source;
      }
      if (source < 0) {
        ff::av_dump_format(oc, f, oc->url, 1);
        throw FFMpegException(FormatText("Could not find input stream matching output stream #%d.%d", f, s));
      }
      ost.SourceIndex = source;
      // Clearing Discard marks the stream as taken, which the unused-stream searches above test.
      t.InputStreams[source].Discard = false;
      t.OutputStreams.push_back(std::move(ost));
    }
  }

  // 7. Codec parameters.
  for (size_t i = 0; i < t.OutputStreams.size(); ++i) {
    TOutputStreamEntry& ost = t.OutputStreams[i];
    TInputStreamEntry& ist = t.InputStreams[ost.SourceIndex];
    AVCodecContext* codec = ost.Encoder;
    AVCodecContext* icodec = ist.Decoder;
    AVFormatContext* oc = OutputFiles[ost.FileIndex].get();
    // The input's language is copied only when the output stream has none.
    if (!ff::av_dict_get(ost.Stream->metadata, "language", nullptr, 0))
      if (const AVDictionaryEntry* lang = ff::av_dict_get(ist.Stream->metadata, "language", nullptr, 0))
        ff::av_dict_set(&ost.Stream->metadata, "language", lang->value, 0);
    ost.Stream->disposition = ist.Stream->disposition;

    if (ost.StreamCopy) {
      const AVCodecParameters* ipar = ist.Stream->codecpar;
      // The encoder context's tag is saved first because the parameter copy overwrites the output
      // tag.
      const uint32_t ownTag = codec->codec_tag;
      if (ff::avcodec_parameters_copy(ost.Stream->codecpar, ipar) < 0) throw FFMpegException("av_mallocz fail");
      AVCodecParameters* par = ost.Stream->codecpar;
      const AVCodecTag* const* tags = oc->oformat->codec_tag;
      // The input tag is kept when the format has no tag table, when the table maps that tag back
      // to the same codec, or when it has no tag for the codec. Otherwise it is zeroed.
      if (ownTag) {
        par->codec_tag = ownTag;
      } else if (!(!tags || ff::av_codec_get_id(tags, ipar->codec_tag) == ipar->codec_id ||
                   ff::av_codec_get_tag(tags, ipar->codec_id) <= 0)) {
        par->codec_tag = 0;
      }
      ost.Stream->time_base = ist.Stream->time_base;
      // Stream copy keeps the input time base on both the stream and the context.
      codec->time_base = ist.Stream->time_base;
      switch (ipar->codec_type) {
        case AVMEDIA_TYPE_AUDIO:
          // 256 means the volume is unchanged, and any other value would need decoded samples.
          if (AudioVolume != 256)
            throw FFMpegException("-acodec copy and -vol are incompatible (frames are not decoded)");
          // block_align is reset for AC3, and for MP3 when it is 1.
          if ((par->block_align == 1 && par->codec_id == AV_CODEC_ID_MP3) || par->codec_id == AV_CODEC_ID_AC3)
            par->block_align = 0;
          break;
        case AVMEDIA_TYPE_VIDEO:
          if (OnCustomHook)
            throw FFMpegException("-vcodec copy and CustomHook are incompatible (frames are not decoded)");
          if (UsingVHook)
            throw FFMpegException("-vcodec copy and -vhook are incompatible (frames are not decoded)");
          ost.Stream->sample_aspect_ratio = ist.Stream->sample_aspect_ratio;
          break;
        case AVMEDIA_TYPE_SUBTITLE: break;
        default: throw FFMpegException("invalid codec_type of output stream");
      }
    } else {
      switch (codec->codec_type) {
        case AVMEDIA_TYPE_AUDIO:
          // Resampling is set up when sample rates differ or AudioSyncMethod is 2 or more.
          ost.AudioResample = codec->sample_rate != icodec->sample_rate || AudioSyncMethod >= 2;
          ist.DecodingNeeded = true;
          ost.EncodingNeeded = true;
          break;
        case AVMEDIA_TYPE_VIDEO: {
          ost.VideoCrop = CropTop + CropBottom + CropLeft + CropRight != 0;
          ost.VideoPad = PadTop + PadBottom + PadLeft + PadRight != 0;
          // The expected size is the input size minus crops plus pads. For example, a 720-wide
          // input with 8+8 cropped and no pad expects 704. An encoder 704 wide with the same pixel
          // format needs no resample.
          ost.VideoResample = codec->width != icodec->width - (CropLeft + CropRight) + (PadLeft + PadRight) ||
                              codec->height != icodec->height - (CropTop + CropBottom) + (PadTop + PadBottom) ||
                              codec->pix_fmt != icodec->pix_fmt;
          if (ost.VideoCrop) {
            ost.TopBand = CropTop;
            ost.LeftBand = CropLeft;
          }
          if (ost.VideoPad) {
            ost.PadTop = PadTop;
            ost.PadBottom = PadBottom;
            ost.PadLeft = PadLeft;
            ost.PadRight = PadRight;
          }
          // The temp picture has the full encoder size and format, to hold the scaled or padded
          // picture.
          if (ost.VideoResample || ost.VideoPad) {
            ost.TempPicture = MakeFrame();
            ost.TempPicture->format = codec->pix_fmt;
            ost.TempPicture->width = codec->width;
            ost.TempPicture->height = codec->height;
            if (ff::av_frame_get_buffer(ost.TempPicture.get(), 0) < 0)
              throw FFMpegException(ost.VideoResample ? "Cannot allocate temp picture, check pix fmt"
                                                      : "avpicture_alloc fail");
          }
          if (ost.VideoResample) {
            // A sws_flags option overrides SwsFlags and is stored back into it.
            int64_t flags = SwsFlags;
            if (ScalerOptionContext) ff::av_opt_get_int(ScalerOptionContext.get(), "sws_flags", 0, &flags);
            SwsFlags = static_cast<int>(flags);
            ost.ScaledSourceHeight = icodec->height - (CropTop + CropBottom);
            // Made from the first picture's real format (some decoders only
            // know it after decoding); checked here when already known.
            if (icodec->pix_fmt != AV_PIX_FMT_NONE) {
              // The scaler maps the cropped input size onto the encoder size less the pads.
              ost.Scaler.reset(ff::sws_getContext(icodec->width - (CropLeft + CropRight), ost.ScaledSourceHeight,
                                                  icodec->pix_fmt, codec->width - (PadLeft + PadRight),
                                                  codec->height - (PadTop + PadBottom), codec->pix_fmt, SwsFlags,
                                                  nullptr, nullptr, nullptr));
              if (!ost.Scaler) throw FFMpegException("Cannot get resampling context");
            }
          }
          ist.DecodingNeeded = true;
          ost.EncodingNeeded = true;
          break;
        }
        case AVMEDIA_TYPE_SUBTITLE:
          ist.DecodingNeeded = true;
          ost.EncodingNeeded = true;
          break;
        default: throw FFMpegException("invalid codec_type of output stream");
      }
      // Two-pass statistics.
      if (codec->flags & (AV_CODEC_FLAG_PASS1 | AV_CODEC_FLAG_PASS2)) {
        // The file name is the prefix, a dash, the output stream's position in the table, and
        // ".log". For example, "ffmpeg2pass-0.log".
        std::string name = FormatText("%s-%d.log", PassLogFile.empty() ? "ffmpeg2pass" : PassLogFile.c_str(),
                                      static_cast<int>(i));
        if (name.size() >= 1024) name.resize(1023);
        // Pass 1 writes statistics to the file kept in LogFile. Pass 2 reads the whole file into a
        // buffer for stats_in.
        if (codec->flags & AV_CODEC_FLAG_PASS1) {
          ost.LogFile = ff::my_fopen(name.c_str(), "w");
          if (!ost.LogFile) throw FFMpegException("creat file fail: " + name);
        } else {
          std::FILE* file = ff::my_fopen(name.c_str(), "r");
          if (!file) throw FFMpegException("creat open fail: " + name);
          ff::my_fseek(file, 0, SEEK_END);
          const long size = ff::my_ftell(file);
          ff::my_fseek(file, 0, SEEK_SET);
          // A failed ftell counts as size 0, so stats_in becomes an empty string.
          char* buffer = static_cast<char*>(ff::av_malloc(static_cast<size_t>(size < 0 ? 0 : size) + 1));
          if (!buffer) {
            ff::my_fclose(file);
            throw FFMpegException("Could not allocate log buffer");
          }
          const size_t got = size > 0 ? ff::my_fread(buffer, 1, static_cast<size_t>(size), file) : 0;
          // Terminates the buffer at the bytes actually read, which may be fewer than the size.
          buffer[got] = 0;
          ff::my_fclose(file);
          codec->stats_in = buffer;
        }
      }
    }
    // Grows BitBufferSize to 4 bytes per pixel of the largest video output. For example, 720x576
    // gives 1658880.
    if (codec->codec_type == AVMEDIA_TYPE_VIDEO && BitBufferSize < 4 * codec->width * codec->height)
      BitBufferSize = 4 * codec->width * codec->height;
  }

  // 9-10. Describe the outputs and the mapping.
  for (int f = 0; f < OutputFileCount; ++f) ff::av_dump_format(OutputFiles[f].get(), f, OutputFiles[f]->url, 1);
  // The mapping is listed only with a log callback and verbosity of 0 or more.
  if (Verbosity >= 0 && OnLog) {
    Log(1, "Stream mapping:");
    for (const TOutputStreamEntry& ost : t.OutputStreams) {
      const TInputStreamEntry& src = t.InputStreams[ost.SourceIndex];
      Log(1, FormatText("  Stream #%d.%d -> #%d.%d", src.FileIndex, src.StreamIndex, ost.FileIndex, ost.StreamIndex));
      // The sync stream is shown only when it differs from the source.
      if (ost.SyncSource != ost.SourceIndex) {
        const TInputStreamEntry& sync = t.InputStreams[ost.SyncSource];
        Log(1, FormatText(" [sync #%d.%d]", sync.FileIndex, sync.StreamIndex));
      }
    }
  }

  // 11. Encoders.
  for (TOutputStreamEntry& ost : t.OutputStreams) {
    // Stream-copied outputs are not opened.
    if (!ost.EncodingNeeded) continue;
    AVCodecContext* enc = ost.Encoder;
    // Uses the codec already set on the context, or else the encoder found by codec id.
    const AVCodec* codec = enc->codec ? enc->codec : ff::avcodec_find_encoder(enc->codec_id);
    if (!codec || !ff::av_codec_is_encoder(codec))
      throw FFMpegException(
          FormatText("Unsupported codec for output stream #%d.%d", ost.FileIndex, ost.StreamIndex));
    if (enc->codec_type == AVMEDIA_TYPE_AUDIO) PickAudioEncoderFormat(enc, codec);
    if (enc->codec_type == AVMEDIA_TYPE_SUBTITLE) {
      const AVCodecContext* dec = t.InputStreams[ost.SourceIndex].Decoder;
      // The decoder's subtitle header is copied with one extra zeroed byte after it. If that
      // allocation fails, the encoder opens without a header.
      if (dec->subtitle_header && !enc->subtitle_header) {
        enc->subtitle_header = static_cast<uint8_t*>(ff::av_mallocz(dec->subtitle_header_size + 1));
        if (enc->subtitle_header) {
          std::memcpy(enc->subtitle_header, dec->subtitle_header, dec->subtitle_header_size);
          enc->subtitle_header_size = dec->subtitle_header_size;
        }
      }
      enc->time_base = AVRational{1, 1000};
    }
    {
      // Opening happens under CodecLock. Each opened encoder is listed in OpenEncoders.
      std::lock_guard<std::mutex> lock(CodecLock());
      if (const int rc = ff::avcodec_open2(enc, codec, nullptr); rc < 0)
        throw FFMpegException(FormatText(
            "Error while opening codec for output stream #%d.%d - maybe incorrect parameters such as bit_rate, "
            "rate, width or height (%s)",
            ost.FileIndex, ost.StreamIndex, EncoderOpenReason(enc, rc).c_str()));
      OpenEncoders.push_back(enc);
    }
    ost.EncoderOpen = true;
    ExtraSize += enc->extradata_size;
    // Stream parameters are taken from the context after opening, because opening may set fields
    // such as extradata.
    ff::avcodec_parameters_from_context(ost.Stream->codecpar, enc);
    ost.Stream->time_base = enc->time_base;
    if (enc->codec_type == AVMEDIA_TYPE_VIDEO) {
      ost.Stream->avg_frame_rate = enc->framerate;
      ost.Stream->sample_aspect_ratio = enc->sample_aspect_ratio;
    }
  }

  // 12. Decoders.
  for (TInputStreamEntry& ist : t.InputStreams) {
    // Only inputs that feed an encoded output are opened.
    if (!ist.DecodingNeeded) continue;
    const AVCodec* codec = ist.Decoder->codec ? ist.Decoder->codec : ff::avcodec_find_decoder(ist.Decoder->codec_id);
    if (!codec)
      throw FFMpegException(FormatText("Unsupported codec (id=%d) for input stream #%d.%d",
                                       static_cast<int>(ist.Decoder->codec_id), ist.FileIndex, ist.StreamIndex));
    std::lock_guard<std::mutex> lock(CodecLock());
    if (ff::avcodec_open2(ist.Decoder, codec, nullptr) < 0)
      throw FFMpegException(
          FormatText("Error while opening codec for input stream #%d.%d", ist.FileIndex, ist.StreamIndex));
    OpenDecoders.push_back(ist.Decoder);
  }

  // 13. Input clocks.
  for (TInputStreamEntry& ist : t.InputStreams) {
    // Each input clock starts at 0 with no known next pts, and is marked as at its start.
    ist.Pts = 0;
    ist.NextPts = NO_TIMESTAMP;
    ist.IsStart = true;
  }

  // 14. Metadata maps.
  for (int i = 0; i < MetaDataMapCount; ++i) {
    const TMetaDataMap& m = MetaDataMaps[i];
    // Both indices are checked before the input file's metadata is copied into the output file.
    if (m.OutFile < 0 || m.OutFile >= OutputFileCount)
      throw FFMpegException(
          FormatText("Invalid output file index %d map_meta_data(%d,%d)", m.OutFile, m.OutFile, m.InFile));
    if (m.InFile < 0 || m.InFile >= InputFileCount)
      throw FFMpegException(
          FormatText("Invalid input file index %d map_meta_data(%d,%d)", m.InFile, m.OutFile, m.InFile));
    ff::av_dict_copy(&OutputFiles[m.OutFile]->metadata, InputFiles[m.InFile]->metadata, 0);
  }

  // 15-16. Headers, and the session description for RTP outputs.
  bool wantSdp = OutputFileCount > 0;
  // SDP is wanted only when there is at least one output and every output uses the rtp format.
  for (int f = 0; f < OutputFileCount; ++f) {
    if (const int rc = ff::avformat_write_header(OutputFiles[f].get(), nullptr); rc < 0)
      throw FFMpegException(FormatText("Could not write header for output file #%d (incorrect codec parameters ?) (%s)",
                                       f, LibraryErrorText(rc).c_str()));
    HeaderWritten[f] = true;
    // HeaderWritten records, file by file, which headers were written.
    wantSdp = wantSdp && std::strcmp(OutputFiles[f]->oformat->name, "rtp") == 0;
  }
  if (wantSdp && OnLog) {
    std::vector<AVFormatContext*> all;
    for (int f = 0; f < OutputFileCount; ++f) all.push_back(OutputFiles[f].get());
    char sdp[2048] = {};
    ff::av_sdp_create(all.data(), OutputFileCount, sdp, sizeof sdp);
    std::string text(sdp);
    // The SDP text is logged with surrounding whitespace trimmed. An empty result logs "SDP: "
    // alone.
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    Log(1, "SDP: " + (first == std::string::npos ? std::string() : text.substr(first, last - first + 1)));
  }

  // 17.
  t.StartTimeUs = ff::av_gettime();
  // The report clock starts at the same moment as the run.
  LastReportTime = t.StartTimeUs;
  // The packets used by the packet loop are allocated last.
  t.Packet = MakePacket();
  t.OutPacket = MakePacket();
}

}  // namespace vx
