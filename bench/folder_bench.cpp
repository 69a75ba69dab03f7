// folder_bench: how long a large folder takes to scan (Add Folder,
// --recursive, each poll of --watch) and to name a batch of its files
// (mirrored output folders, names unique across the batch), and how much
// memory that takes. See README.md.
//
//   folder_bench [--files N] [--per-folder M] [--keep]
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "profiles/FolderRules.h"

namespace fs = std::filesystem;
using BenchClock = std::chrono::steady_clock;

namespace {

double SecondsSince(BenchClock::time_point start) {
  return std::chrono::duration<double>(BenchClock::now() - start).count();
}

long PeakKiB() {
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  int files = 20000;
  int perFolder = 100;
  bool keep = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--files" && i + 1 < argc)
      files = std::atoi(argv[++i]);
    else if (arg == "--per-folder" && i + 1 < argc)
      perFolder = std::atoi(argv[++i]);
    else if (arg == "--keep")
      keep = true;
    else {
      std::fprintf(stderr, "usage: folder_bench [--files N] [--per-folder M] [--keep]\n");
      return 2;
    }
  }
  if (files < 1 || perFolder < 1) return 2;
  const fs::path root = fs::path(VEXLUNE_BENCH_DIR) / "folders" / "in";
  const fs::path out = fs::path(VEXLUNE_BENCH_DIR) / "folders" / "out";
  fs::remove_all(root.parent_path());

  // Two levels of folders, every tenth file a name the probe would not see
  // (notes), a few hidden ones.
  BenchClock::time_point start = BenchClock::now();
  for (int i = 0; i < files; ++i) {
    const int folder = i / perFolder;
    const fs::path dir = root / ("g" + std::to_string(folder / 10)) / ("f" + std::to_string(folder));
    if (i % perFolder == 0) fs::create_directories(dir);
    const char* extension = i % 10 == 9 ? ".txt" : i % 3 == 0 ? ".mp4" : ".avi";
    std::ofstream(dir / ("clip" + std::to_string(i % 50) + "-" + std::to_string(i) + extension)) << 'x';
  }
  std::printf("made %d files in %d folders: %.2f s\n", files, (files + perFolder - 1) / perFolder, SecondsSince(start));

  // The scan, twice: the second finds the folders in the kernel's cache,
  // as every poll of a watch after the first does.
  vx::TFolderScan scan;
  for (int pass = 1; pass <= 2; ++pass) {
    start = BenchClock::now();
    scan = vx::ScanMediaFolder(root);
    std::printf("scan %d: %zu media files: %.3f s\n", pass, scan.Files.size(), SecondsSince(start));
  }

  // Naming the whole batch, mirrored and flat, as the batch does row by row.
  for (const bool mirror : {true, false}) {
    fs::remove_all(out);
    fs::create_directories(out);
    start = BenchClock::now();
    vx::TBatchOutputNames names;
    names.ReserveInputs(scan.Files);
    const double reserve = SecondsSince(start);
    for (const fs::path& input : scan.Files)
      names.Claim(input, vx::OutputFolderFor(out, input, root, mirror), ".mp4", vx::omOverwrite);
    std::printf("names, %s: %zu outputs: %.3f s (inputs reserved in %.3f s)\n", mirror ? "mirrored" : "flat",
                names.Claimed().size(), SecondsSince(start), reserve);
  }
  std::printf("peak memory: %.1f MiB\n", PeakKiB() / 1024.0);
  if (!keep) fs::remove_all(root.parent_path());
  return 0;
}
