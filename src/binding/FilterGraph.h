// A libavfilter graph made from a chain text: the one place that allocates a
// graph, links the chain to the sources that feed it and the sinks that take
// its frames, and configures it. The users keep their chain and what they do
// with the frames.
//
// Threads: a graph belongs to the thread that built it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "binding/FFmpegPtr.h"

namespace vx {

// One end of a chain made outside its text: a source ("buffer", "abuffer")
// that feeds the chain's open input labelled Label, or a sink ("buffersink",
// "abuffersink") that takes its open output labelled Label. A chain needs
// no label on its first input when a source's label is "in", nor on its last
// output when a sink's label is "out".
struct TFilterEnd {
  // Options set on the end once it is made (the formats a sink gives); a
  // negative error code refuses the graph.
  using TSetup = std::function<int(AVFilterContext*)>;

  TFilterEnd(std::string Filter, std::string Label, std::string Args = {}, TSetup Setup = {})
      : Filter(std::move(Filter)), Label(std::move(Label)), Args(std::move(Args)), Setup(std::move(Setup)) {}

  std::string Filter;
  std::string Label;
  std::string Args;  // the filter's arguments; empty: none
  TSetup Setup;
};

// The step of a build that failed.
enum class TFilterRefusal {
  None,
  Memory,  // the graph or its list of open ends could not be allocated
  Ends,    // a source or sink is missing from the libraries, refused its arguments or its setup
  Chain,   // the chain text could not be parsed, linked or configured
};

struct TFilterBuildResult {
  int Code = 0;  // 0, or the library's error code
  TFilterRefusal Refusal = TFilterRefusal::None;

  explicit operator bool() const { return Refusal == TFilterRefusal::None; }
  // The library's words for Code ("Invalid argument").
  std::string Text() const { return AvErrorText(Code); }
};

class TFilterGraph {
 public:
  // Builds Chain (libavfilter's text: "volume=2", "[s]scale=64:48[out]")
  // between Sources and Sinks, each linked to the chain's open end of its
  // label. Threads > 0 limits the threads the graph's filters may use.
  // Whatever graph was built before is freed first; on failure there is no
  // graph.
  TFilterBuildResult Build(const std::string& Chain, const std::vector<TFilterEnd>& Sources,
                           const std::vector<TFilterEnd>& Sinks, int Threads = 0);
  bool Built() const { return graph_ != nullptr; }
  // The source or sink labelled Label (owned by the graph); null when the
  // graph has none.
  AVFilterContext* End(const std::string& Label) const;
  void Reset();

 private:
  struct GraphFree {
    void operator()(AVFilterGraph* p) const { ff::avfilter_graph_free(&p); }
  };
  std::unique_ptr<AVFilterGraph, GraphFree> graph_;
  std::vector<std::pair<std::string, AVFilterContext*>> ends_;
};

}  // namespace vx
