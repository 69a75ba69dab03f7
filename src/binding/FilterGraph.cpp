#include "binding/FilterGraph.h"

namespace vx {
namespace {

struct FilterInOutFree {
  void operator()(AVFilterInOut* p) const { ff::avfilter_inout_free(&p); }
};
using FilterInOutPtr = std::unique_ptr<AVFilterInOut, FilterInOutFree>;

// The parser's list of the chain's open ends that Contexts (made from Ends,
// in the same order) link to; false when memory ran out.
bool FilterEndList(const std::vector<TFilterEnd>& ends, const std::vector<AVFilterContext*>& contexts,
                   FilterInOutPtr& list) {
  list.reset();
  AVFilterInOut** tail = nullptr;
  for (size_t i = 0; i < ends.size(); ++i) {
    AVFilterInOut* end = ff::avfilter_inout_alloc();
    if (!end) return false;
    if (tail)
      *tail = end;
    else
      list.reset(end);
    tail = &end->next;
    end->name = ff::av_strdup(ends[i].Label.c_str());
    if (!end->name) return false;
    end->filter_ctx = contexts[i];
    end->pad_idx = 0;
  }
  return true;
}

}  // namespace

TFilterBuildResult TFilterGraph::Build(const std::string& chain, const std::vector<TFilterEnd>& sources,
                                       const std::vector<TFilterEnd>& sinks, int threads) {
  Reset();
  const auto refuse = [this](TFilterRefusal refusal, int code) {
    Reset();
    return TFilterBuildResult{code, refusal};
  };
  graph_.reset(ff::avfilter_graph_alloc());
  if (!graph_) return refuse(TFilterRefusal::Memory, AVERROR(ENOMEM));
  // Before any filter is made: the graph starts its threads with the first.
  if (threads > 0) graph_->nb_threads = threads;

  std::vector<AVFilterContext*> madeSources, madeSinks;
  const auto make = [this](const std::vector<TFilterEnd>& ends, std::vector<AVFilterContext*>& made) {
    for (const TFilterEnd& end : ends) {
      // A filter the libraries lack is said so, not taken for a lack of memory.
      const AVFilter* filter = ff::avfilter_get_by_name(end.Filter.c_str());
      if (!filter) return AVERROR_FILTER_NOT_FOUND;
      AVFilterContext* context = nullptr;
      int rc = ff::avfilter_graph_create_filter(&context, filter, end.Label.c_str(),
                                                end.Args.empty() ? nullptr : end.Args.c_str(), nullptr, graph_.get());
      if (rc >= 0 && end.Setup) rc = end.Setup(context);
      if (rc < 0) return rc;
      made.push_back(context);
      ends_.emplace_back(end.Label, context);
    }
    return 0;
  };
  if (int rc = make(sources, madeSources); rc < 0) return refuse(TFilterRefusal::Ends, rc);
  if (int rc = make(sinks, madeSinks); rc < 0) return refuse(TFilterRefusal::Ends, rc);

  // The sources feed the chain's open inputs (the parser's "outputs"), the
  // sinks take its open outputs (its "inputs").
  FilterInOutPtr outputs, inputs;
  if (!FilterEndList(sources, madeSources, outputs) || !FilterEndList(sinks, madeSinks, inputs))
    return refuse(TFilterRefusal::Memory, AVERROR(ENOMEM));
  AVFilterInOut* openInputs = inputs.release();
  AVFilterInOut* openOutputs = outputs.release();
  int rc = ff::avfilter_graph_parse_ptr(graph_.get(), chain.c_str(), &openInputs, &openOutputs, nullptr);
  // What the chain left open is the parser's to hand back, and ours to free.
  inputs.reset(openInputs);
  outputs.reset(openOutputs);
  if (rc >= 0) rc = ff::avfilter_graph_config(graph_.get(), nullptr);
  if (rc < 0) return refuse(TFilterRefusal::Chain, rc);
  return {};
}

AVFilterContext* TFilterGraph::End(const std::string& label) const {
  for (const auto& [name, context] : ends_)
    if (name == label) return context;
  return nullptr;
}

void TFilterGraph::Reset() {
  ends_.clear();
  graph_.reset();
}

}  // namespace vx
