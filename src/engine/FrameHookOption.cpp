// The "vhook" option: one frame hook plug-in with its arguments added to the
// task's hook chain.
#include <array>
#include <string>
#include <vector>

#include "engine/FFmpeg.h"

namespace vx {
namespace {

// Room of the argument array handed to the plug-in; the last entry stays null.
constexpr std::size_t kHookArgumentSlots = 64;

// The words of the option text: split at "|" when the text has one (so that a
// plug-in path may hold blanks), else at blanks. Runs of separators count as
// one; empty words are dropped.
std::vector<std::string> SplitHookWords(const std::string& Text) {
  const char separator = Text.find('|') != std::string::npos ? '|' : ' ';
  std::vector<std::string> words;
  std::string::size_type start = 0;
  while (start <= Text.size()) {
    std::string::size_type end = Text.find(separator, start);
    if (end == std::string::npos) end = Text.size();
    if (end > start) words.push_back(Text.substr(start, end - start));
    start = end + 1;
  }
  return words;
}

}  // namespace

// The plug-in is loaded by its path as written, from the current directory
// of the process when the path is relative. Neither the current directory nor
// "PATH" is changed while it loads: on this system neither steers dlopen of a
// path, and both are process-wide, shared with tasks already running.
void TCustomFFmpeg::AddFrameHook(const std::string& CommandLine) {
  std::vector<std::string> words = SplitHookWords(CommandLine);
  int result = kHookMissing;
  // More words than the argument array holds are refused rather than cut off:
  // a plug-in that silently lost arguments would process every frame wrongly.
  if (words.size() < kHookArgumentSlots) {
    std::array<char*, kHookArgumentSlots> arguments{};
    for (std::size_t i = 0; i < words.size(); ++i) arguments[i] = words[i].data();
    result = HookChain.Add(static_cast<int>(words.size()), arguments.data());
  }
  if (result != kHookAdded) throw FFMpegException("Failed to add video hook function: " + CommandLine);
  options_.Hooks.UsingVHook = true;
}

}  // namespace vx
