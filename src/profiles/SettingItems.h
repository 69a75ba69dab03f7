// The item lists shared by several profiles. The item texts are the values
// the output options builder reads (the number before the first blank, the
// codec name), so they must stay exactly as they are, double blanks
// included.
#pragma once

#include <array>
#include <string_view>

namespace vx {

inline constexpr std::array<std::string_view, 13> VideoQualityStandard = {
    "192 Kbps",  "200 Kbps",  "216 Kbps",  "384 Kbps",  "512 Kbps",  "640 Kbps", "768 Kbps",
    "1000 Kbps", "1200 Kbps", "1500 Kbps", "1600 Kbps", "2000 Kbps", "2500 Kbps"};

// VideoQualityStandard without "1600 Kbps" and "2000 Kbps".
inline constexpr std::array<std::string_view, 11> VideoQualityAvi = {"192 Kbps",  "200 Kbps",  "216 Kbps", "384 Kbps",
                                                                     "512 Kbps",  "640 Kbps",  "768 Kbps", "1000 Kbps",
                                                                     "1200 Kbps", "1500 Kbps", "2500 Kbps"};

inline constexpr std::array<std::string_view, 5> VideoQualityPortable = {"512 Kbps", "800 Kbps", "1200 Kbps",
                                                                         "1500 Kbps", "2500 Kbps"};

inline constexpr std::array<std::string_view, 6> VideoQualityMobile = {"48 Kbps",  "64 Kbps",  "96 Kbps",
                                                                       "128 Kbps", "256 Kbps", "512 Kbps"};

inline constexpr std::array<std::string_view, 6> VideoQualityZune = {"256 Kbps",  "512 Kbps",  "768 Kbps",
                                                                     "1200 Kbps", "1500 Kbps", "2000 Kbps"};

inline constexpr std::array<std::string_view, 6> VideoQualityBlackBerry = {"80 Kbps",  "120 Kbps", "200 Kbps",
                                                                           "256 Kbps", "300 Kbps", "512 Kbps"};

inline constexpr std::array<std::string_view, 23> VideoSizeStandard = {
    "Original Video Size", "128 x 96 (SQCIF)", "160 x 120 (QVGA)", "176 x 120", "176 x 144 (QCIF)", "192 x 144",
    "208 x 176",           "220 x 176",        "240 x 180",        "320 x 200", "320 x 240 (VGA)",  "352 x 240",
    "352 x 288 (CIF)",     "480 x 272",        "480 x 360",        "480 x 480", "480 x 576",        "624 x 352",
    "640 x 352",           "640 x 480",        "704 x 576 (4CIF)", "720 x 480", "720 x 576"};

inline constexpr std::array<std::string_view, 8> VideoSizeDisc = {"128 x 96 (SQCIF)", "176 x 144 (QCIF)", "352 x 240",
                                                                  "352 x 288 (CIF)",  "480 x 272",        "480 x 480",
                                                                  "640 x 480",        "704 x 576 (4CIF)"};

inline constexpr std::array<std::string_view, 7> VideoSizeMobile = {
    "128 x 96 (SQCIF)", "160 x 120 (QVGA)", "176 x 144 (QCIF)", "208 x 176",
    "220 x 176",        "320 x 240 (VGA)",  "352 x 288 (CIF)"};

// 720 x 480 before 640 x 480, as the players list them.
inline constexpr std::array<std::string_view, 6> VideoSizePlayer = {"Auto",      "160 x 120", "320 x 240",
                                                                    "480 x 272", "720 x 480", "640 x 480"};

inline constexpr std::array<std::string_view, 3> VideoSizeBlackBerry = {"176 x 144", "240 x 180", "320 x 240"};

inline constexpr std::array<std::string_view, 7> FrameRateStandard = {
    "Auto", "14.985 fps", "15.0 fps", "23.975 fps", "25.0 fps", "29.97 fps", "30.0 fps"};

inline constexpr std::array<std::string_view, 7> FrameRateDisc = {
    "23.976 fps [NTSC]", "24 fps", "25 fps [PAL]", "29.97 fps [NTSC]", "30.0 fps", "50 fps", "59.94 fps"};

inline constexpr std::array<std::string_view, 5> FrameRateBlackBerry = {"11 fps", "15 fps", "20 fps", "24 fps",
                                                                        "25 fps"};

inline constexpr std::array<std::string_view, 13> AudioQualityStandard = {
    "32 Kbps",  "40 Kbps",  "48 Kbps",  "64 Kbps",  "80 Kbps",  "96 Kbps", "112 Kbps",
    "128 Kbps", "160 Kbps", "192 Kbps", "224 Kbps", "256 Kbps", "320 Kbps"};

// In bits per second, not kilobits.
inline constexpr std::array<std::string_view, 8> AudioQualityAmr = {"4750 bps", "5150 bps", "5900 bps",  "6700 bps",
                                                                    "7400 bps", "7950 bps", "10200 bps", "12200 bps"};

inline constexpr std::array<std::string_view, 6> AudioQualityBlackBerry = {"40 Kbps", "48 Kbps", "64 Kbps",
                                                                           "80 Kbps", "96 Kbps", "112 Kbps"};

// The seventh item is 54000, not 64000.
inline constexpr std::array<std::string_view, 8> SamplingRateStandard = {
    "8000 Hz", "16000 Hz", "22050 Hz", "32000 Hz", "44100 Hz", "48000 Hz", "54000 Hz", "96000 Hz"};

// SamplingRateStandard with two blanks in its first item.
inline constexpr std::array<std::string_view, 8> SamplingRatePadded = {"8000  Hz", "16000 Hz", "22050 Hz", "32000 Hz",
                                                                       "44100 Hz", "48000 Hz", "54000 Hz", "96000 Hz"};

// The lists of today's formats. Their video quality list offers quality
// levels first (each a constant-quality setting per encoder, chosen so that a
// level looks alike whatever the encoder), then VideoQualityStandard's bit
// rates.
inline constexpr std::array<std::string_view, 4> QualityLevels = {"Best", "High", "Standard", "Small File"};

inline constexpr std::array<std::string_view, 17> VideoQualityModern = {
    "Best",     "High",     "Standard",  "Small File", "192 Kbps",  "200 Kbps",  "216 Kbps",  "384 Kbps", "512 Kbps",
    "640 Kbps", "768 Kbps", "1000 Kbps", "1200 Kbps",  "1500 Kbps", "1600 Kbps", "2000 Kbps", "2500 Kbps"};

// "Original" keeps the source's size; the others give the picture's height
// (its short side) and keep the picture's shape.
inline constexpr std::array<std::string_view, 7> VideoSizeModern = {
    "Original", "3840 x 2160", "2560 x 1440", "1920 x 1080", "1280 x 720", "854 x 480", "640 x 360"};

inline constexpr std::array<std::string_view, 9> FrameRateModern = {
    "Original", "23.976 fps", "24 fps", "25 fps", "29.97 fps", "30 fps", "50 fps", "59.94 fps", "60 fps"};

// Bit rates that AAC, AC-3 and Opus all write as they are.
inline constexpr std::array<std::string_view, 8> AudioQualityModern = {"96 Kbps",  "112 Kbps", "128 Kbps", "160 Kbps",
                                                                       "192 Kbps", "224 Kbps", "256 Kbps", "320 Kbps"};

inline constexpr std::array<std::string_view, 6> AudioQualityOpus = {"64 Kbps",  "96 Kbps",  "128 Kbps",
                                                                     "160 Kbps", "192 Kbps", "256 Kbps"};

// "Original" keeps the source's rate. Each list holds only rates its encoders
// write (Opus writes 48000 Hz and less; AAC up to 96000 Hz).
inline constexpr std::array<std::string_view, 4> SamplingRateAac = {"Original", "32000 Hz", "44100 Hz", "48000 Hz"};
inline constexpr std::array<std::string_view, 1> SamplingRateOpus = {"48000 Hz"};
inline constexpr std::array<std::string_view, 5> SamplingRateFlac = {"Original", "44100 Hz", "48000 Hz", "88200 Hz",
                                                                     "96000 Hz"};
// AAC, Opus, FLAC and AC-3 in one list: the source's rate (an encoder that
// cannot write it takes its nearest) or the one rate all of them write.
inline constexpr std::array<std::string_view, 2> SamplingRateMatroska = {"Original", "48000 Hz"};

// The two lists that are never refilled; a profile may only select in them.
inline constexpr std::array<std::string_view, 2> AudioChannelItems = {"Stereo", "Mono"};
inline constexpr std::array<std::string_view, 3> AspectRatioItems = {"Original", "4:3", "16:9"};

}  // namespace vx
