// The bare pipeline: one conversion written straight over the codec
// libraries, with nothing of the engine (no option state, no stream tables,
// no synchronisation, no intermediate sample format). The benchmark holds
// the engine's time against it: it is the cost of the decode-and-encode work
// itself.
//
// It is meant to do the same library work as an engine task with matching
// options: the same encoders with the same settings (bit rates or the
// library defaults, one codec thread, the sample format, rate and layout the
// engine would pick), the same decoders, the same muxer. Streams the job
// does not use are discarded at the demuxer.
//
// Runs on the calling thread; needs the codec libraries loaded. Every
// library object is owned by this call and freed before it returns.
#pragma once

#include <cstdint>
#include <string>

namespace vx::bench {

struct BareJob {
  std::string videoEncoder;  // empty: no video output
  int width = 0;             // 0: the source's size
  int height = 0;
  int64_t videoBitRate = 0;  // bit/s; 0: the library's default
  std::string audioEncoder;  // empty: no audio output
  int64_t audioBitRate = 0;  // bit/s; 0: the library's default
  int sampleRate = 0;        // Hz; 0: the source's
  int channels = 0;          // 0: the source's
};

struct BareCounts {
  int64_t packetsRead = 0;  // packets of the used streams
  int64_t videoFrames = 0;  // pictures encoded
  int64_t audioFrames = 0;  // audio frames encoded
  // Heap allocations (all, and our own C++ ones) made between the first
  // packet read and the last one, before the codecs are drained.
  unsigned long long loopHeapAllocations = 0;
  unsigned long long loopCxxAllocations = 0;
};

// Converts `input` to `output` (format from the file name). False with a
// readable reason in `error` on failure.
bool RunBareTranscode(const BareJob& job, const std::string& input, const std::string& output, BareCounts& counts,
                      std::string& error);

}  // namespace vx::bench
