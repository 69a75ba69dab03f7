// Guards around a task's files: inputs are checked before the libraries
// open them, outputs are written under a temporary name, checked once
// written and only then moved to their final name.
//
// Nothing here takes a lock of the component; CheckWrittenOutput opens the
// file through the codec libraries (which may log), so it is called without
// the component's lock.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

extern "C" {
struct AVFormatContext;
}

namespace vx {

// Empty when fileName names a regular file the process may read; otherwise
// "NAME: not a regular file" (a directory, a FIFO, a device: opening a FIFO
// would block until someone writes into it) or "NAME: " and the system's
// reason ("No such file or directory", "Permission denied").
std::string CheckInputFile(const std::string& fileName);

// Empty when the streams of an opened input are plausible for a conversion
// that keeps (or drops) video and audio as given; otherwise the reason. A
// video stream without a picture size is left out of an audio conversion.
struct TInputUse {
  bool Video = true;
  bool Audio = true;
};
std::string CheckInputStreams(const AVFormatContext& input, TInputUse use);

// Empty when the output's folder can take new files; otherwise
// "Could not open 'NAME' (reason)".
std::string CheckOutputFolder(const std::string& fileName);

// CheckOutputFolder, and the name itself: empty when it is free or names a
// regular file (which a finished output replaces); otherwise
// "NAME: not a regular file". A device, a FIFO or a folder must never be
// replaced by the rename that gives an output its final name. For callers
// that take the output's name as the user typed it; names made from an
// input's name need only the folder check.
std::string CheckOutputFile(const std::string& fileName);

// Reopens a written output and reads its headers and its last packets (found
// by a seek where the container seeks by a search of its own, otherwise by
// reading the file through). Empty when it holds at least expectedStreams
// streams with packets and ends close to writtenMicroseconds (negative: not
// known); otherwise the reason. An output is called short only when reading
// it whole says so. streamsFound, when given, gets the number of streams the
// reopened output holds (0 when it does not open).
std::string CheckWrittenOutput(const std::string& fileName, int expectedStreams, std::int64_t writtenMicroseconds,
                               int* streamsFound = nullptr);

// Moves a checked temporary file to its final name. With replace an existing
// file of that name is replaced (atomically); without, an existing name is
// never replaced and the next free "-1", "-2", ... name is used. The name
// the file got, or an empty path with reason filled.
std::filesystem::path CommitOutput(const std::filesystem::path& temporary, const std::filesystem::path& finalPath,
                                   bool replace, std::string& reason);

// Gives the file output the modification time of the file source (to the
// nanosecond; the access time is left as it is), so that a converted
// recording sorts by when it was made. Empty on success; otherwise the
// reason, for the task's log.
std::string CopyModificationTime(const std::filesystem::path& source, const std::filesystem::path& output);

// "0:01:23.4" for a time in microseconds.
std::string StopTimeText(std::int64_t microseconds);

}  // namespace vx
