/*
 * Holds the service operations that do more than forward: handing new event handlers to the
 * converter, reading a task's kept output name, and probing a file's details with the converter's
 * own probe after checking on disk that it is a regular file.
 */
#include "app/ConverterService.h"

#include <filesystem>
#include <system_error>

#include <utility>

namespace vx {

void TConverterService::SetEvents(TConversionEvents events) {
  Converter.SetOnProgress(std::move(events.OnProgress));
  Converter.SetOnTerminate(std::move(events.OnTerminate));
  Converter.SetOnLog(std::move(events.OnLog));
}

std::string TConverterService::WrittenOutputName(std::int32_t index) const {
  // An index outside the converter's tasks gives an empty name instead of reaching Tasks.
  if (index < 0 || index >= Converter.TaskCount()) return {};
  return Converter.Tasks(index).WrittenOutputName;
}

bool TConverterService::ProbeFile(const std::string& fileName, TMediaDetails& details) {
  // A directory, pipe or device is never opened: reading a pipe could wait
  // forever.
  std::error_code error;
  // status follows symbolic links, so a link to a regular file is accepted; the error_code
  // overload reports a missing or unreachable path instead of throwing.
  const auto status = std::filesystem::status(fileName, error);
  if (error) {
    details.Reason = error.message();
    return false;
  }
  if (status.type() != std::filesystem::file_type::regular) {
    details.Reason = "not a regular file";
    return false;
  }
  TAVProbe& probe = Converter.Probe();
  if (!probe.LoadFile(fileName)) {
    details.Reason = probe.LastError();
    return false;
  }
  // Resetting here clears any Reason left from an earlier call; the failures above set only Reason
  // and leave the other fields as they were.
  details = TMediaDetails{};
  if (probe.VideoStreamCount() > 0) {
    TAVVideoInfo video;
    probe.GetVideoInfo(video);
    details.HasVideo = true;
    details.Width = video.Width;
    details.Height = video.Height;
    details.DisplayAspect = video.DisplayAspect;
    details.FrameRateNum = video.FrameRateNum;
    details.FrameRateDen = video.FrameRateDen;
    details.VideoCodec = video.CodecName.data();
  }
  details.AudioCodec = probe.AudioCodecName();
  TAVFileInfo file;
  probe.GetFileInfo(file);
  details.Duration = file.Duration;
  // The window reads one file at a time; keep nothing open between them.
  probe.CloseFile();
  return true;
}

}  // namespace vx
