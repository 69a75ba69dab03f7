// The choices that each output profile offers in the main window's setting
// lists, and a plain model of those lists on which a profile change can be
// applied without a window.
//
// For each list a profile does one of four things (TListFill). "Unchanged"
// matters: the list keeps the items and the selection that the previous
// profile (and the user) left, so a choice like "Mono" survives a change to
// a profile that does not touch the channel list.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "profiles/Catalogue.h"
#include "profiles/SettingItems.h"

namespace vx {

enum TListFill {
  lfRefill,     // clear, add Items in order, select Selected
  lfEmpty,      // clear; no item, no selection, an empty text
  lfSelect,     // select Selected among the list's fixed items
  lfUnchanged,  // leave items and selection as they are
};

struct TListAction {
  TListFill Fill = lfUnchanged;
  std::span<const std::string_view> Items;  // lfRefill only
  std::string_view Selected;                // lfRefill and lfSelect
};

// What one profile does to each list, in the order of the window's lists.
// AspectRatio is the hidden aspect list ("Original", "4:3", "16:9").
struct TProfileLists {
  TListAction VideoCodec;
  TListAction VideoBitrate;
  TListAction VideoSize;
  TListAction VideoFramerate;
  TListAction AudioCodec;
  TListAction AudioBitrate;
  TListAction SamplingRate;
  TListAction AudioChannels;
  TListAction AspectRatio;
};

TProfileLists ProfileLists(TOutputProfile profile);

// A drop-down list that cannot be typed into: its items and the selected
// index (-1 for none).
struct TComboList {
  std::vector<std::string> Items;
  int ItemIndex = -1;

  // The selected item's text, or an empty text when nothing is selected.
  std::string Text() const;
};

// The lists as the window shows them at start: the channel list on "Stereo",
// the aspect list on "Original", all others empty until the first profile
// change fills them.
struct TSettingLists {
  TComboList VideoCodec;
  TComboList VideoBitrate;
  TComboList VideoSize;
  TComboList VideoFramerate;
  TComboList AudioCodec;
  TComboList AudioBitrate;
  TComboList SamplingRate;
  TComboList AudioChannels{{AudioChannelItems.begin(), AudioChannelItems.end()}, 0};
  TComboList AspectRatio{{AspectRatioItems.begin(), AspectRatioItems.end()}, 0};
};

// Applies one action to one list. Selecting a text the list does not hold
// leaves no selection, as a drop-down list does.
void ApplyListAction(const TListAction& action, TComboList& list);

// Applies a profile's actions to all lists.
void FillProfileLists(TOutputProfile profile, TSettingLists& lists);

}  // namespace vx
