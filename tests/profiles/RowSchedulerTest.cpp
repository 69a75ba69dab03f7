#include "profiles/RowScheduler.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vx {
namespace {

// A batch played on a fake clock: each checked row converts for its length
// in ticks; a length of 0 is a row whose preparation fails at once (its
// slot frees without a conversion).
struct TPlayedBatch {
  std::map<int, int> StartTick;  // row -> tick its slot was taken
  int EndTick = 0;               // tick the last row ended
  int MostRunning = 0;
  bool IdleSlotWhileRowsWaited = false;
};

TPlayedBatch Play(const std::vector<int>& lengths, std::string_view checks, int slots) {
  std::vector<TBatchRow> rows;
  for (const char c : checks) rows.push_back({"/in/clip.mpg", "640x480", c == 'x'});
  TRowScheduler scheduler(slots);
  TPlayedBatch played;
  std::multimap<int, int> ends;  // tick -> row
  int now = 0;
  while (true) {
    while (const std::optional<int> row = scheduler.NextRow(rows)) {
      played.StartTick[*row] = now;
      const int length = lengths.at(static_cast<std::size_t>(*row));
      if (length == 0)
        scheduler.Ended(*row);
      else
        ends.emplace(now + length, *row);
    }
    const int running = static_cast<int>(scheduler.Running().size());
    played.MostRunning = std::max(played.MostRunning, running);
    if (!scheduler.ListDone() && running < slots) played.IdleSlotWhileRowsWaited = true;
    if (ends.empty()) break;
    now = ends.begin()->first;
    scheduler.Ended(ends.begin()->second);
    ends.erase(ends.begin());
  }
  EXPECT_TRUE(scheduler.Finished());
  played.EndTick = now;
  return played;
}

TEST(RowScheduler, KeepsEverySlotBusyWhileRowsWait) {
  const struct {
    std::vector<int> lengths;
    std::string_view checks;
    int slots;
    int endTick;  // the busiest slot's sum: no slot waits for another
    std::map<int, int> startTicks;
  } cases[] = {
      // One long row: the short ones flow through the other slot (rows in
      // chunks of two would end at 6 + 1 + 1 = 8).
      {{6, 1, 1, 1, 1, 1}, "xxxxxx", 2, 6, {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}}},
      {{1, 5, 2, 2, 2}, "xxxxx", 2, 7, {{0, 0}, {1, 0}, {2, 1}, {3, 3}, {4, 5}}},
      // Unchecked rows are skipped; a failed row gives its slot on at once.
      {{3, 9, 0, 2, 2}, "x.xxx", 2, 4, {{0, 0}, {2, 0}, {3, 0}, {4, 2}}},
      // One slot: one row after another, in list order.
      {{2, 3, 1}, "xxx", 1, 6, {{0, 0}, {1, 2}, {2, 5}}},
      // More slots than rows.
      {{4, 2}, "xx", 3, 4, {{0, 0}, {1, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.checks) + " slots " + std::to_string(c.slots));
    const TPlayedBatch played = Play(c.lengths, c.checks, c.slots);
    EXPECT_FALSE(played.IdleSlotWhileRowsWaited);
    EXPECT_LE(played.MostRunning, c.slots);
    EXPECT_EQ(played.EndTick, c.endTick);
    EXPECT_EQ(played.StartTick, c.startTicks);
  }
}

TEST(RowScheduler, StopHandsOutNoFurtherRowAndRunningRowsStayOldestFirst) {
  const std::vector<TBatchRow> rows(5, {"/in/clip.mpg", "640x480", true});
  TRowScheduler scheduler(3);
  EXPECT_EQ(scheduler.NextRow(rows), 0);
  EXPECT_EQ(scheduler.NextRow(rows), 1);
  EXPECT_EQ(scheduler.NextRow(rows), 2);
  EXPECT_EQ(scheduler.NextRow(rows), std::nullopt);  // every slot taken: row 3 is not prepared yet
  scheduler.Ended(0);
  scheduler.Ended(0);  // twice: ignored
  EXPECT_EQ(scheduler.NextRow(rows), 3);
  EXPECT_EQ(std::vector<int>(scheduler.Running().begin(), scheduler.Running().end()), (std::vector<int>{1, 2, 3}));
  scheduler.Stop();
  scheduler.Ended(2);
  EXPECT_EQ(scheduler.NextRow(rows), std::nullopt);
  EXPECT_FALSE(scheduler.Finished());
  scheduler.Ended(1);
  scheduler.Ended(3);
  EXPECT_TRUE(scheduler.Finished());

  // Rows removed while the batch runs end the walk instead of reading past the list.
  TRowScheduler shrinking(2);
  EXPECT_EQ(shrinking.NextRow(rows), 0);
  EXPECT_EQ(shrinking.NextRow(rows), 1);
  shrinking.Ended(0);
  EXPECT_EQ(shrinking.NextRow(std::span(rows).first(1)), std::nullopt);
  EXPECT_TRUE(shrinking.ListDone());
}

TEST(RowScheduler, RowsRunningTogetherShareTheCores) {
  const struct {
    int requested, slots, cores, want;
  } cases[] = {
      {0, 1, 2, 0},                                            // one row: the engine sizes its codecs to the machine
      {0, 2, 2, 1}, {0, 2, 8, 4}, {0, 3, 8, 2}, {0, 4, 2, 1},  // never below one thread
      {1, 1, 8, 1},                                            // an explicit count is kept
      {3, 2, 2, 3},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RowCodecThreads(c.requested, c.slots, c.cores), c.want)
        << c.requested << " " << c.slots << " " << c.cores;
}

}  // namespace
}  // namespace vx
