// libFuzzer target: one input from memory goes the way a file the user adds
// goes. It is probed as the window probes a new row, then its first second
// is converted by the conversion component as a batch row would be (video
// to an MPEG-4/MP2 AVI at a small size, sound only to MP2 when there is no
// picture). Any crash, sanitizer report or hang (libFuzzer's -timeout) is a
// finding; a refusal or a failed conversion is an ordinary outcome.
//
// The input lives in a memory file (memfd) that the libraries open by its
// /proc/self/fd name, so nothing of the input touches the disk. Outputs go
// to a private folder under /tmp that is emptied after every input.
//
// Coverage stops at the codec libraries' edge: they are loaded at run time
// and not instrumented.
#include <sys/mman.h>
#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "binding/CodecLibraries.h"
#include "component/ComponentRegistry.h"
#include "component/Converter.h"

namespace {

using namespace vx;
namespace fs = std::filesystem;

struct TFuzzState {
  ~TFuzzState() {
    Converter.reset();
    std::error_code error;
    if (!OutputFolder.empty()) fs::remove_all(OutputFolder, error);
  }
  std::unique_ptr<TConverter> Converter;
  fs::path OutputFolder;
  std::mutex Lock;
  std::condition_variable Ended;
  bool BatchEnded = false;
};

TFuzzState& State() {
  // The registry of live components first, so that it outlives the
  // component at the program's end (statics go in reverse order).
  static TComponentRegistry& registry = TComponentRegistry::Instance();
  (void)registry;
  static TFuzzState state;
  return state;
}

// A memory file holding data, closed when it goes.
class TMemoryFile {
 public:
  TMemoryFile(const std::uint8_t* data, std::size_t size) : fd_(memfd_create("vexlune-fuzz-input", MFD_CLOEXEC)) {
    if (fd_ < 0) return;
    for (std::size_t done = 0; done < size;) {
      const ssize_t n = ::write(fd_, data + done, size - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
    ok_ = true;
  }
  ~TMemoryFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  TMemoryFile(const TMemoryFile&) = delete;
  TMemoryFile& operator=(const TMemoryFile&) = delete;
  bool Ok() const { return ok_; }
  std::string Path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_ = -1;
  bool ok_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  TFuzzState& state = State();
  if (!LoadCodecLibraries("", true)) {
    std::fprintf(stderr, "probe_convert_fuzz: %s\n", CodecLibrariesError().c_str());
    std::exit(1);
  }
  state.Converter = std::make_unique<TConverter>();
  state.Converter->SetLogLevel(llQuiet);
  if (!state.Converter->LoadLibraries("", 1)) {
    std::fprintf(stderr, "probe_convert_fuzz: %s\n", state.Converter->LastError().c_str());
    std::exit(1);
  }
  state.Converter->SetOnTerminate([&state](std::int32_t index, bool, bool, const std::string&) {
    if (index >= 0) return;
    std::lock_guard lock(state.Lock);
    state.BatchEnded = true;
    state.Ended.notify_all();
  });
  state.OutputFolder = fs::temp_directory_path() / ("vexlune-fuzz-" + std::to_string(getpid()));
  fs::create_directories(state.OutputFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  TFuzzState& state = State();
  TMemoryFile input(data, size);
  if (!input.Ok()) return 0;

  // The window's probe of a new row.
  bool video = false;
  TAVProbe& probe = state.Converter->Probe();
  if (probe.LoadFile(input.Path())) {
    if (probe.VideoStreamCount() > 0) {
      TAVVideoInfo info;
      probe.GetVideoInfo(info);
      video = info.Width > 0 && info.Height > 0;
    }
    TAVFileInfo file;
    probe.GetFileInfo(file);
    probe.CloseFile();
  }

  // The first second, converted as a batch row.
  TConverter& converter = *state.Converter;
  converter.ClearTasks();
  const std::int32_t index = converter.AddInputTask(input.Path(), nullptr);
  if (index >= 0) {
    TOutputOptions options;
    options.RecordingTime = 1000;
    options.AudioCodec = "mp2";
    if (video) {
      options.VideoCodec = "mpeg4";
      options.FrameSize = "64x48";
    } else {
      options.VideoDisable = true;
    }
    const fs::path output = state.OutputFolder / (video ? "out.avi" : "out.mp2");
    if (converter.SetTaskOutput(index, output.string(), &options)) {
      {
        std::lock_guard lock(state.Lock);
        state.BatchEnded = false;
      }
      converter.StartTasks(1);
      std::unique_lock lock(state.Lock);
      state.Ended.wait(lock, [&] { return state.BatchEnded; });
    }
  }
  converter.ClearTasks();
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(state.OutputFolder, error)) fs::remove(entry.path(), error);
  return 0;
}
