#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HookTestSupport.h"
#include "binding/CodecLibraries.h"
#include "binding/FrameHook.h"

using namespace vx;
using namespace vx::test;

namespace {

// Words for TFrameHookChain::Add: the strings stay owned here, the array ends
// with the null entry the plug-ins expect.
class TWords {
 public:
  TWords(std::initializer_list<std::string> words) : words_(words) {
    for (std::string& word : words_) pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
  }
  int Count() const { return static_cast<int>(words_.size()); }
  char** Array() { return pointers_.data(); }

 private:
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

int AddHook(TFrameHookChain& chain, std::initializer_list<std::string> words) {
  TWords w(words);
  return chain.Add(w.Count(), w.Array());
}

// A small 4:2:0 picture whose rows are longer than the picture is wide; the
// padding bytes must never be touched by a plug-in.
struct TTestPicture {
  static constexpr int kWidth = 6, kHeight = 4, kPad = 3;
  std::vector<uint8_t> planes[3];
  int linesize[3];
  TTestPicture() {
    for (int p = 0; p < 3; ++p) {
      const int w = p == 0 ? kWidth : kWidth / 2, h = p == 0 ? kHeight : kHeight / 2;
      linesize[p] = w + kPad;
      planes[p].resize(static_cast<size_t>(linesize[p] * h));
      for (size_t i = 0; i < planes[p].size(); ++i) planes[p][i] = static_cast<uint8_t>(10 * p + 7 * i);
    }
  }
  VxHookPicture View() {
    VxHookPicture view{};
    for (int p = 0; p < 3; ++p) {
      view.data[p] = planes[p].data();
      view.linesize[p] = linesize[p];
    }
    return view;
  }
  uint8_t& At(int plane, int x, int y) { return planes[plane][static_cast<size_t>(y * linesize[plane] + x)]; }
};

class FrameHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(LoadCodecLibraries("", true)) << CodecLibrariesError();
    capture = std::make_unique<TLibraryLogCapture>();
    probe.ResetProbe();
  }
  void TearDown() override { capture.reset(); }

  std::unique_ptr<TLibraryLogCapture> capture;
  TPluginModule probe{VEXLUNE_HOOK_PROBE};
};

}  // namespace

TEST_F(FrameHookTest, RefusedHooksGiveTheirCodeAndLogLineAndLeaveTheChainAlone) {
  const std::string missing = "/nonexistent/vexlune-hook.so";
  struct TCase {
    std::vector<std::string> words;
    int code;
    std::string logged;  // "" : checked separately
  } cases[] = {
      {{VEXLUNE_HOOK_NO_PROCESS},
       kHookMissing,
       std::string("Failed to find Process entrypoint in ") + VEXLUNE_HOOK_NO_PROCESS + "\n"},
      {{VEXLUNE_HOOK_NO_CONFIGURE, "-x", "1"},
       kHookMissing,
       std::string("Failed to find Configure entrypoint in ") + VEXLUNE_HOOK_NO_CONFIGURE + "\n"},
      {{VEXLUNE_HOOK_PROBE, "a", "fail"},
       kHookConfigureFailed,
       std::string("Failed to Configure ") + VEXLUNE_HOOK_PROBE + "\n"},
      {{missing}, kHookLoadFailed, ""},
  };
  TFrameHookChain chain;
  ASSERT_EQ(AddHook(chain, {VEXLUNE_HOOK_PROBE}), kHookAdded);
  for (TCase& c : cases) {
    SCOPED_TRACE(c.words[0]);
    TLibraryLogCapture::Clear();
    std::vector<char*> words;
    for (std::string& word : c.words) words.push_back(word.data());
    words.push_back(nullptr);
    EXPECT_EQ(chain.Add(static_cast<int>(c.words.size()), words.data()), c.code);
    EXPECT_EQ(chain.Size(), 1u);
    const auto lines = TLibraryLogCapture::All();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, AV_LOG_ERROR);
    if (!c.logged.empty()) {
      EXPECT_EQ(lines[0].second, c.logged);
    } else {  // the system's reason, naming the file, as one line
      EXPECT_NE(lines[0].second.find(missing), std::string::npos) << lines[0].second;
      EXPECT_EQ(lines[0].second.back(), '\n');
    }
  }
  EXPECT_EQ(kHookMissing, -2);
  EXPECT_EQ(kHookConfigureFailed, -22);
  EXPECT_EQ(chain.Add(0, nullptr), kHookMissing);
  // The refused Configure kept no context: only the first hook is released.
  chain.Empty();
  EXPECT_EQ(probe.Probe().released, 1);
}

TEST_F(FrameHookTest, SameFileTwiceSharesTheModuleWithEntriesConfiguredApart) {
  TFrameHookChain chain;
  ASSERT_EQ(AddHook(chain, {VEXLUNE_HOOK_PROBE, "first"}), kHookAdded);
  EXPECT_EQ(probe.Probe().last_argc, 2);
  EXPECT_STREQ(probe.Probe().last_words[1], "first");
  ASSERT_EQ(AddHook(chain, {VEXLUNE_HOOK_PROBE, "second", "more"}), kHookAdded);
  EXPECT_EQ(probe.Probe().last_argc, 3);
  EXPECT_STREQ(probe.Probe().last_words[0], VEXLUNE_HOOK_PROBE);
  EXPECT_STREQ(probe.Probe().last_words[2], "more");
  // One module (the test's handle sees both calls), two contexts.
  EXPECT_EQ(probe.Probe().configured, 2);
  EXPECT_EQ(chain.Size(), 2u);
}

TEST_F(FrameHookTest, RunCallsEveryHookInOrderThenEmptyReleasesEachOnce) {
  TTestPicture picture;
  {
    TFrameHookChain chain;
    ASSERT_EQ(AddHook(chain, {VEXLUNE_HOOK_PROBE}), kHookAdded);
    ASSERT_EQ(AddHook(chain, {VEXLUNE_HOOK_PROBE}), kHookAdded);
    chain.Run(picture.View(), AV_PIX_FMT_YUV420P, TTestPicture::kWidth, TTestPicture::kHeight, 1234567);
    const ProbeStats& stats = probe.Probe();
    ASSERT_EQ(stats.processed, 2);
    EXPECT_EQ(stats.process_order[0], 1);
    EXPECT_EQ(stats.process_order[1], 2);
    // The first hook pointed its copy of the record elsewhere; the second
    // still got the real plane, and wrote last.
    EXPECT_EQ(stats.seen_plane[0], picture.planes[0].data());
    EXPECT_EQ(stats.seen_plane[1], picture.planes[0].data());
    EXPECT_EQ(picture.At(0, 0, 0), 2);
    EXPECT_EQ(stats.last_pix_fmt, AV_PIX_FMT_YUV420P);
    EXPECT_EQ(stats.last_width, TTestPicture::kWidth);
    EXPECT_EQ(stats.last_height, TTestPicture::kHeight);
    EXPECT_EQ(stats.last_pts, 1234567);

    chain.Empty();
    EXPECT_TRUE(chain.IsEmpty());
    EXPECT_EQ(stats.released, 2);
    EXPECT_EQ(stats.release_order[0], 1);
    EXPECT_EQ(stats.release_order[1], 2);
    chain.Empty();
    chain.Run(picture.View(), AV_PIX_FMT_YUV420P, TTestPicture::kWidth, TTestPicture::kHeight, 0);
    EXPECT_EQ(stats.processed, 2);
  }
  EXPECT_EQ(probe.Probe().released, 2);  // the destructor found nothing left

  // A chain that is destroyed still full releases its entries.
  {
    TFrameHookChain chain;
    ASSERT_EQ(AddHook(chain, {VEXLUNE_HOOK_PROBE}), kHookAdded);
  }
  EXPECT_EQ(probe.Probe().released, 3);
}

TEST_F(FrameHookTest, PluginWithoutConfigureGivenNoArgumentsGetsAnEmptyContext) {
  TPluginModule plugin(VEXLUNE_HOOK_NO_CONFIGURE);
  const int callsBefore = plugin.Entry<int (*)()>("NoConfigureCalls")();
  TFrameHookChain chain;
  ASSERT_EQ(AddHook(chain, {VEXLUNE_HOOK_NO_CONFIGURE}), kHookAdded);
  TTestPicture picture;
  chain.Run(picture.View(), AV_PIX_FMT_YUV420P, TTestPicture::kWidth, TTestPicture::kHeight, 0);
  EXPECT_EQ(plugin.Entry<int (*)()>("NoConfigureCalls")(), callsBefore + 1);
  EXPECT_EQ(plugin.Entry<void* (*)()>("NoConfigureLastContext")(), nullptr);
  chain.Empty();  // no Release: nothing to call
}

TEST_F(FrameHookTest, ExamplePluginsInvertAndDrawABoxOnYuv420p) {
  TTestPicture original, picture;
  TFrameHookChain chain;
  ASSERT_EQ(AddHook(chain, {VEXLUNE_HOOK_INVERT}), kHookAdded);
  // Red box from (3, 1), 5 x 2: clipped at the right edge (width 6).
  ASSERT_EQ(AddHook(chain, {VEXLUNE_HOOK_BOX, "3", "1", "5", "2", "FF0000"}), kHookAdded);
  chain.Run(picture.View(), AV_PIX_FMT_YUV420P, TTestPicture::kWidth, TTestPicture::kHeight, 0);
  for (int p = 0; p < 3; ++p) {
    const int w = p == 0 ? TTestPicture::kWidth : TTestPicture::kWidth / 2;
    const int h = p == 0 ? TTestPicture::kHeight : TTestPicture::kHeight / 2;
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w + TTestPicture::kPad; ++x) {
        SCOPED_TRACE(testing::Message() << "plane " << p << " x " << x << " y " << y);
        const uint8_t before = original.At(p, x, y);
        const bool inBox = p == 0 ? (x >= 3 && y >= 1 && y < 3) : (x >= 1 && y <= 1);
        if (x >= w) {
          EXPECT_EQ(picture.At(p, x, y), before);  // row padding untouched
        } else if (inBox) {
          const uint8_t red[3] = {82, 90, 240};  // limited-range BT.601
          EXPECT_EQ(picture.At(p, x, y), red[p]);
        } else {
          EXPECT_EQ(picture.At(p, x, y), 255 - before);
        }
      }
    }
  }
  // Formats the examples do not handle pass unchanged.
  TTestPicture rgb;
  chain.Run(rgb.View(), AV_PIX_FMT_RGB24, TTestPicture::kWidth, TTestPicture::kHeight, 0);
  EXPECT_EQ(rgb.planes[0], original.planes[0]);
  // Bad box arguments are refused by its Configure.
  for (const char* size : {"0", "-2", "x"})
    EXPECT_EQ(AddHook(chain, {VEXLUNE_HOOK_BOX, "0", "0", size, "2"}), kHookConfigureFailed) << size;
  EXPECT_EQ(AddHook(chain, {VEXLUNE_HOOK_BOX, "0", "0", "2", "2", "12345G"}), kHookConfigureFailed);
}

// A plug-in named without a folder comes from the program's plug-in folder
// when that folder holds it; a name the folder lacks still goes through the
// system's search (and fails here), and with no folder set the bare name is
// never looked for in the current directory.
TEST_F(FrameHookTest, BareNameIsTakenFromThePluginFolder) {
  const std::string path = VEXLUNE_HOOK_PROBE;
  const std::string folder = path.substr(0, path.rfind('/'));
  const std::string name = path.substr(path.rfind('/') + 1);
  TFrameHookChain chain;
  EXPECT_EQ(AddHook(chain, {name}), kHookLoadFailed);
  SetFrameHookFolder(folder);
  EXPECT_EQ(AddHook(chain, {name, "bare"}), kHookAdded);
  EXPECT_EQ(AddHook(chain, {"libvexlune_no_such_hook.so"}), kHookLoadFailed);
  SetFrameHookFolder("");
  EXPECT_EQ(chain.Size(), 1u);
  chain.Empty();
  EXPECT_EQ(probe.Probe().released, 1);
}
