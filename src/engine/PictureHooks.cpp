// Frame pre-processing: the frame hooks (the owner's before hook and custom
// hook, the plug-in chain and its time ranges) before the picture goes to
// any output. Deinterlacing happened before, in the video filters.
//
// Hooks never write into the decoder's buffers: a picture that is hooked is
// first copied into the stream's hook picture (writable,
// owned by the engine), and the decoded picture is then made to refer to
// that copy, so encoders see the hooked planes and keep them alive.
#include <algorithm>
#include <exception>
#include <string>

#include "engine/RunStages.h"

namespace vx {
namespace {

// The custom hook's picture format: packed 24-bit BGR, blue first.
constexpr AVPixelFormat kHookRgbFormat = AV_PIX_FMT_BGR24;
// Rows of the hook bitmap start 32 bytes apart at least, which lets the
// scaler use its aligned paths on them.
constexpr int kHookRowAlign = 32;

// The text of whatever an owner callback threw.
std::string ThrownText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown error";
  }
}

// Empty bitmap for pictures of Width x Height.
THookBitmap MakeHookBitmap(int Width, int Height) {
  THookBitmap bitmap;
  bitmap.Width = Width;
  bitmap.Height = Height;
  bitmap.Stride = (Width * 3 + kHookRowAlign - 1) / kHookRowAlign * kHookRowAlign;
  bitmap.Pixels.assign(static_cast<size_t>(bitmap.Stride) * Height, 0);
  return bitmap;
}

// True while the bitmap still has the geometry the engine made it with: the
// owner may change the fields, and the engine must not read or write past
// its pixels then.
bool HookBitmapFits(const THookBitmap& bitmap, int Width, int Height) {
  return bitmap.Width == Width && bitmap.Height == Height && bitmap.Stride >= Width * 3 &&
         bitmap.Pixels.size() >= static_cast<size_t>(bitmap.Stride) * Height;
}

}  // namespace

// Whether the plug-ins process the picture at Pts: the owner's before hook
// decides, else the time ranges; haStop switches them off for the rest of
// the run. Without either the decision stays as it was.
void TPictureHooks::DecideAction(int64_t Pts) {
  if (task_.OnBeforeHook) {
    try {
      task_.OnBeforeHook(action_, Pts);
    } catch (...) {
      task_.Log(elError, "Error occurs OnBeforeHook: " + ThrownText(std::current_exception()));
      action_ = haStop;
    }
    if (action_ == haStop) pluginsOn_ = false;
    return;
  }
  const std::vector<THookRange>& ranges = *s_.Hooks.HookRanges;
  if (ranges.empty()) return;
  // Ranges are sorted by end and times mostly grow, so the scan starts at the
  // range that matched last.
  action_ = haIgnore;
  for (std::size_t i = currentRange_; i < ranges.size(); ++i) {
    const THookRange& range = ranges[i];
    if (range.Start <= Pts && Pts <= range.End) {
      currentRange_ = i;
      action_ = haContinue;
      return;
    }
    if (i + 1 == ranges.size() && Pts > range.End) {
      action_ = haStop;
      pluginsOn_ = false;
    }
  }
}

void TPictureHooks::GiveUpCustomHook() {
  customHookGivenUp_ = true;
  action_ = haStop;
  pluginsOn_ = false;
}

// Working (writable, owned by the engine) into the bitmap as BGR. False when
// the conversion cannot be made (the custom hook is given up then).
bool TPictureHooks::ToBitmap(const AVFrame* Working) {
  const int width = Working->width;
  const int height = Working->height;
  const auto format = static_cast<AVPixelFormat>(Working->format);
  if (!HookBitmapFits(bitmap_, width, height)) bitmap_ = MakeHookBitmap(width, height);
  if (format == kHookRgbFormat) {
    ff::av_image_copy_plane(bitmap_.Pixels.data(), bitmap_.Stride, Working->data[0], Working->linesize[0], width * 3,
                            height);
    return true;
  }
  toRgb_.reset(ff::sws_getCachedContext(toRgb_.release(), width, height, format, width, height, kHookRgbFormat,
                                        SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!toRgb_) {
    task_.Log(elError, "Cannot initialize the toRGB conversion context");
    GiveUpCustomHook();
    return false;
  }
  uint8_t* rgb[4] = {bitmap_.Pixels.data(), nullptr, nullptr, nullptr};
  const int rgbLines[4] = {bitmap_.Stride, 0, 0, 0};
  ff::sws_scale(toRgb_.get(), Working->data, Working->linesize, 0, height, rgb, rgbLines);
  return true;
}

// The bitmap back into Working. False when the conversion cannot be made
// (the custom hook is given up then).
bool TPictureHooks::FromBitmap(AVFrame* Working) {
  const int width = Working->width;
  const int height = Working->height;
  const auto format = static_cast<AVPixelFormat>(Working->format);
  if (format == kHookRgbFormat) {
    ff::av_image_copy_plane(Working->data[0], Working->linesize[0], bitmap_.Pixels.data(), bitmap_.Stride, width * 3,
                            height);
    return true;
  }
  fromRgb_.reset(ff::sws_getCachedContext(fromRgb_.release(), width, height, kHookRgbFormat, width, height, format,
                                          SWS_BICUBIC, nullptr, nullptr, nullptr));
  if (!fromRgb_) {
    task_.Log(elError, "Cannot initialize the fromRGB conversion context");
    GiveUpCustomHook();
    return false;
  }
  const uint8_t* rgb[4] = {bitmap_.Pixels.data(), nullptr, nullptr, nullptr};
  const int rgbLines[4] = {bitmap_.Stride, 0, 0, 0};
  ff::sws_scale(fromRgb_.get(), rgb, rgbLines, 0, height, Working->data, Working->linesize);
  return true;
}

// The owner's custom hook on Working: the picture goes into the bitmap as
// BGR, the hook may draw on it, and with update set the bitmap comes back.
void TPictureHooks::RunCustomHook(AVFrame* Working, int64_t Pts) {
  if (!ToBitmap(Working)) return;
  bool update = true;
  bool stop = false;
  try {
    task_.OnCustomHook(bitmap_, frameNumber_, Pts, update, stop);
  } catch (...) {
    task_.Log(elError, "Error occurs OnCustomHook: " + ThrownText(std::current_exception()));
    update = false;
  }
  if (update && !HookBitmapFits(bitmap_, Working->width, Working->height)) {
    // Reading back a bitmap whose size the hook changed would run past its
    // pixels; the picture stays as it was and the next one gets a new bitmap.
    task_.Log(elError, "Error occurs OnCustomHook: the bitmap's size was changed");
    update = false;
  }
  if (update && !FromBitmap(Working)) return;
  if (stop) GiveUpCustomHook();
}

void TPictureHooks::RunPlugins(AVFrame* Working, int64_t Pts) const {
  VxHookPicture view{};
  for (int p = 0; p < 4; ++p) {
    view.data[p] = Working->data[p];
    view.linesize[p] = Working->linesize[p];
  }
  chain_.Run(view, Working->format, Working->width, Working->height, Pts);
}

void TPictureHooks::Process(TInputStreamEntry& ist, AVFrame* picture) {
  ++frameNumber_;
  const int64_t pts = ist.Pts;
  const bool customHook = task_.OnCustomHook && !customHookGivenUp_;
  if (!customHook && pluginsOn_) DecideAction(pts);
  const bool plugins = !customHook && pluginsOn_ && action_ == haContinue;
  if (!customHook && !plugins) return;

  const auto format = static_cast<AVPixelFormat>(picture->format);
  AVFrame* working =
      TakeWritablePicture(ist.HookPicture, ist.SpareHookPictures, format, picture->width, picture->height);
  if (!working) {
    task_.Log(elError, "hook buf malloc error.");
    return;
  }
  // The hooks work on a copy: the decoder may still read its own planes.
  ff::av_image_copy(working->data, working->linesize, const_cast<const uint8_t**>(picture->data), picture->linesize,
                    format, picture->width, picture->height);
  if (customHook)
    RunCustomHook(working, pts);
  else if (plugins)
    RunPlugins(working, pts);

  // The decoded picture now refers to the working copy; its properties stay.
  for (int i = 0; i < AV_NUM_DATA_POINTERS; ++i) {
    ff::av_buffer_unref(&picture->buf[i]);
    if (working->buf[i]) picture->buf[i] = ff::av_buffer_ref(working->buf[i]);
    picture->data[i] = working->data[i];
    picture->linesize[i] = working->linesize[i];
  }
}

}  // namespace vx
