/*
 * Decides the order, output names and per-row settings of a batch, without any window.
 * NextCheckedRow walks the row list. OutputPath picks an output name by checking the file system
 * and the names other rows have claimed, after removing stale temporary files. RowOutputOptions
 * builds one row's options in layers: the profile and lists, then volume or loudness, aspect
 * ratio, a square-pixel width, the profile's frame fit, the letterbox and the switches. Apart from
 * that removal the functions keep no state, so their results depend only on their arguments and
 * what is on disk.
 */
#include "profiles/BatchRules.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <system_error>

#include "profiles/FrameGeometry.h"
#include "profiles/LetterBox.h"
#include "profiles/LoudnessChoices.h"
#include "profiles/TemporaryNames.h"
#include "profiles/Text.h"

namespace vx {

namespace fs = std::filesystem;

namespace {

// A name is taken when anything is there, a dangling link included: writing
// through a link would land outside the output folder. A file still being
// written under its temporary name (by this or another batch) takes its
// final name, too.
bool NameTaken(const fs::path& path) {
  std::error_code error;
  // A status that cannot be read counts as free here, because exists() is false for it.
  return fs::exists(fs::symlink_status(path, error)) || TemporaryOutputExists(path);
}

// Indexed by slider position, so position 5 (VolumeStartPosition) is 100% at 255. The values do
// not scale with the label: 200% is 600, not 510.
constexpr std::array<TVolumeStep, VolumePositionCount> VolumeSteps = {{
    {"200%", 600},
    {"180%", 450},
    {"160%", 400},
    {"140%", 350},
    {"120%", 300},
    {"100%", 255},
    {"80%", 200},
    {"60%", 150},
    {"40%", 100},
    {"20%", 50},
    {"0%", 1},
}};

bool SameFile(const fs::path& a, const fs::path& b) {
  std::error_code error;
  // equivalent reports an error when either path is missing, so a name not yet written reaches the
  // fallback below. There "out/./a.avi" and "out/a.avi" still match.
  if (fs::equivalent(a, b, error)) return true;
  // Either side may not exist yet; compare the spelled-out paths instead.
  std::error_code leftError, rightError;
  const fs::path left = fs::weakly_canonical(a, leftError);
  const fs::path right = fs::weakly_canonical(b, rightError);
  return !leftError && !rightError && left == right;
}

}  // namespace

std::string RowInputPath(const TBatchRow& row) { return std::string(Trim(row.FileName)); }

std::string VideoSizeCell(bool hasVideo, std::int32_t width, std::int32_t height) {
  if (!hasVideo) return " ";
  return std::to_string(width) + "x" + std::to_string(height);
}

TRowStep NextCheckedRow(std::span<const TBatchRow> rows, int currentRow) {
  const int count = static_cast<int>(rows.size());
  // Any negative currentRow starts the walk at row 0.
  int row = std::max(currentRow, -1) + 1;
  if (row >= count) return {};
  while (!rows[static_cast<std::size_t>(row)].Checked && row < count - 1) ++row;
  return {row, row == count - 1, rows[static_cast<std::size_t>(row)].Checked};
}

std::string OutputExtension(std::string_view currentExtension) { return "." + LowerCase(currentExtension); }

fs::path OutputPath(const fs::path& inputPath, const fs::path& outputFolder, std::string_view extension,
                    TOverwriteMode mode, std::span<const fs::path> claimed) {
  return OutputPath(inputPath, outputFolder, extension, mode, [&](const fs::path& path) {
    return std::any_of(claimed.begin(), claimed.end(), [&](const fs::path& other) { return SameFile(path, other); });
  });
}

fs::path OutputPath(const fs::path& inputPath, const fs::path& outputFolder, std::string_view extension,
                    TOverwriteMode mode, const std::function<bool(const fs::path&)>& isClaimed) {
  // Runs first so that names held by dead temporaries count as free below.
  RemoveStaleTemporaries(outputFolder);
  const std::string stem = inputPath.filename().stem().string();
  const fs::path plain = outputFolder / (stem + std::string(extension));
  // A claimed plain name is never reused in either mode and falls through to the numbered names.
  if (!isClaimed(plain)) {
    if (mode == omOverwrite && !SameFile(plain, inputPath)) return plain;
    if (mode == omKeepExisting && !NameTaken(plain)) return plain;
  }
  // The loop has no upper bound. With clip.avi and clip-1.avi taken, it returns clip-2.avi.
  for (int number = 1;; ++number) {
    fs::path numbered = outputFolder / (stem + "-" + std::to_string(number) + std::string(extension));
    if (!NameTaken(numbered) && !isClaimed(numbered)) return numbered;
  }
}

TAspectChoice AspectChoiceAt(int index) {
  // Any index other than acStandard or acWide, including -1, gives acOriginal.
  return index == acStandard || index == acWide ? static_cast<TAspectChoice>(index) : acOriginal;
}

std::string AspectRatioText(TAspectChoice choice, std::string_view videoSizeCell, double displayAspect) {
  switch (choice) {
    case acStandard:
      return "4:3";
    case acWide:
      return "16:9";
    case acOriginal:
      break;
  }
  // A known display aspect wins over the cell, so non-square pixels keep their shown shape.
  if (displayAspect > 0 && std::isfinite(displayAspect)) return FormatAspectRatio(displayAspect);
  std::string_view cell = Trim(videoSizeCell);
  if (cell.empty()) cell = "640x480";
  const auto size = ParseFrameSize(cell);
  if (!size) return "1.3333";
  return FormatAspectRatio(static_cast<double>(size->Width) / size->Height);
}

bool HoldsPixelShape(std::string_view videoCodec, std::string_view extension) {
  // Codecs that write the sample aspect into their own stream, and
  // containers that store it beside any codec.
  static constexpr std::string_view codecs[] = {"mpeg4",      "libxvid",    "libx264",    "libx265",
                                                "mpeg1video", "mpeg2video", "mjpeg",      "dvvideo",
                                                "libvpx-vp9", "libsvtav1",  "libaom-av1", "prores"};
  static constexpr std::string_view containers[] = {"mp4", "mov", "m4v", "3gp", "3g2", "avi", "mkv", "webm"};
  const std::string codec = LowerCase(videoCodec);
  const std::string container = LowerCase(extension);
  return std::find(std::begin(codecs), std::end(codecs), codec) != std::end(codecs) ||
         std::find(std::begin(containers), std::end(containers), container) != std::end(containers);
}

TVolumeStep VolumeStep(int position) {
  if (position < 0 || position >= VolumePositionCount) return {"", 255};
  return VolumeSteps[static_cast<std::size_t>(position)];
}

TOutputOptions RowOutputOptions(const TBatchChoices& choices, const TBatchRow& row) {
  TOutputOptions options;
  FillOutputOptions(choices.CatalogueText, choices.Lists, choices.CurrentExtension, options);
  options.AudioVolume = choices.Volume;
  FitVolumeToCopiedAudio(options);
  ApplyLoudness(options, choices.Loudness);
  options.AspectRatio = AspectRatioText(choices.Aspect, row.VideoSize, row.DisplayAspect);
  // Pixels that are not square keep their shape only where the codec or the
  // container writes it; elsewhere the source's own size becomes square
  // pixels of the shape shown (DV PAL's 720x576 at 4:3 gives 768x576). A
  // size the user chose stays as chosen.
  if (choices.Aspect == acOriginal && options.FrameSize.empty() && row.DisplayAspect > 0 &&
      std::isfinite(row.DisplayAspect) && !options.VideoCodec.empty() &&
      !HoldsPixelShape(options.VideoCodec, choices.CurrentExtension)) {
    if (const auto source = ParseFrameSize(Trim(row.VideoSize))) {
      // The width is rounded to an even number of at least 2. For 720x576 at 4:3, 576×1.3333/2 =
      // 384, which gives 768.
      const int width = std::max(2, static_cast<int>(std::lround(source->Height * row.DisplayAspect / 2.0)) * 2);
      // Only a change of more than 2 pixels resizes. 720x480 at 1.5 gives 720 and stays as it is.
      if (std::abs(width - source->Width) > 2)
        options.FrameSize = std::to_string(width) + "x" + std::to_string(source->Height);
    }
  }
  // This runs after the square-pixel step, so modern profiles fit whichever frame size resulted to
  // the final aspect text.
  if (const auto profile = FindProfile(choices.CatalogueText); profile && IsModernProfile(profile->Profile))
    FitFrameSizeToShape(options, AspectRatioValue(options.AspectRatio));
  if (choices.Zoom == vzLetterBox) {
    if (const auto source = ParseFrameSize(Trim(row.VideoSize))) {
      // acOriginal passes 0 as the frame aspect.
      const double frameAspect = choices.Aspect == acStandard ? 4.0 / 3.0 : choices.Aspect == acWide ? 16.0 / 9.0 : 0.0;
      // The source shape follows the same order as the aspect text: the display aspect when known,
      // else the cell's width over height.
      const double sourceAspect = row.DisplayAspect > 0 && std::isfinite(row.DisplayAspect) ?
                                      row.DisplayAspect :
                                      static_cast<double>(source->Width) / source->Height;
      ApplyLetterBox(options, sourceAspect, frameAspect);
    }
  }
  // The switches are copied last and unchanged, so nothing above affects them.
  options.KeepDates = choices.KeepDates;
  options.AutoDeinterlace = choices.AutoDeinterlace;
  return options;
}

}  // namespace vx
