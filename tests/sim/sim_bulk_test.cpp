// SPDX-License-Identifier: GPL-3.0-or-later
// The "K" stream: range search, three- and two-block structure that the
// program's fits turn back into the susceptibility, checksum, and the
// stream faults.
#include <gtest/gtest.h>

#include <cmath>

#include "sim_port.h"

using simtest::BulkStream;
using simtest::ReadBulk;
using simtest::SimRig;

namespace {

std::vector<std::string> Args(std::vector<std::string> extra) {
  std::vector<std::string> a = {"--time-scale", "600", "--active", "--seed", "7"};
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

// The total is folded into 0..65535 with a double modulo so that a negative total still lands in
// range: a total of -1 gives ((-1 % 65536) + 65536) % 65536 = 65535.
long Sum(const std::vector<int>& d) {
  long s = 0;
  for (int v : d) s += v;
  return ((s % 65536) + 65536) % 65536;
}

// Susceptibility as the program converts it, with the bridge's true gain.
double Susceptibility(const BulkStream& s, bool twoBlock, double gain, int field = 200) {
  // Only the even-indexed words are fitted; these are the in-phase channel, as the free-coil check
  // further down reads them.
  std::vector<double> a;
  for (std::size_t i = 0; i < s.data.size(); i += 2) a.push_back(s.data[i]);
  // The last range word is the one in force after any search or restart, so it alone sets the
  // scale.
  const int iran = simtest::RangeOf(s.rangeWords.back());
  const double step = twoBlock ? simtest::FitTwo(a) : simtest::FitThree(a);
  // Each range step is a factor of ten around 10^-6. The 200 / field term leaves the default field
  // of 200 at 1; for example, range 6 at field 200 gives gain * step / 32768.
  return std::pow(10.0, iran - 6) / 32768.0 * gain * 200.0 / field * step;
}

// The first "K" after "a" and "z" starts with a range search, so its stream is fitted as
// two-block; the second, with the range already known, sends one range word and is fitted as
// three-block.
TEST(SimBulk, RangeSearchThenTwoBlockThenThreeBlock) {
  SimRig rig;
  ASSERT_TRUE(rig.start(Args({"--specimen", "standard", "--standard", "0.1"})));
  rig.port.exchange("a");
  rig.port.exchange("z");
  rig.port.send("K");
  auto first = ReadBulk(rig.port, true);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->line, "** BULK MEASUREMENT");
  ASSERT_GE(first->rangeWords.size(), 2u);
  // A first range word of 32767 marks a range search in progress.
  EXPECT_EQ(first->rangeWords.front(), 32767) << "range search first";
  // 800 words means 400 pairs of even and odd words.
  ASSERT_EQ(first->data.size(), 800u);
  EXPECT_EQ(*first->checksum, Sum(first->data));
  const double gain = std::stod(rig.sim.get("gain"));
  EXPECT_NEAR(Susceptibility(*first, true, gain), 0.1, 0.002);

  rig.port.exchange("z");
  rig.port.send("K");
  auto second = ReadBulk(rig.port, true);
  ASSERT_TRUE(second);
  ASSERT_EQ(second->rangeWords.size(), 1u) << "range known: no search";
  // The single range word must match the range the simulator itself reports.
  EXPECT_EQ(simtest::RangeOf(second->rangeWords[0]), std::stoi(rig.sim.get("range")));
  EXPECT_EQ(*second->checksum, Sum(second->data));
  EXPECT_NEAR(Susceptibility(*second, false, gain), 0.1, 0.002);
  // Free-coil samples of the in-phase channel sit near zero, specimen far off.
  EXPECT_LT(std::abs(second->data[2 * 10]), 500);
  // Word 400 is the in-phase sample of pair 200.
  EXPECT_GT(std::abs(second->data[2 * 200]), 5000);
}

TEST(SimBulk, MagnetiteFollowsItsCurveThroughTheFit) {
  SimRig rig;
  ASSERT_TRUE(rig.start(Args({"--k0", "1e-3"})));
  for (double t : {25.0, 400.0, 560.0, 620.0}) {
    ASSERT_EQ(rig.sim.control("set temp " + std::to_string(t)), "ok");
    rig.port.exchange("z");
    rig.port.send("K");
    auto s = ReadBulk(rig.port, true);
    ASSERT_TRUE(s);
    const double k = std::stod(rig.sim.get("k"));
    // Streams that began with a range search or restarted after an overflow are fitted as
    // two-block, as in the other tests here; all others are fitted as three-block.
    const bool two = s->rangeWords.front() == 32767 || s->restarted;
    // The 2e-8 floor keeps a margin when k is near zero, where 2% of |k| alone would leave almost
    // none.
    EXPECT_NEAR(Susceptibility(*s, two, std::stod(rig.sim.get("gain"))), k, 0.02 * std::fabs(k) + 2e-8)
        << "at " << t;
  }
}

TEST(SimBulk, OldFirmwareSendsNoChecksum) {
  SimRig rig;
  ASSERT_TRUE(rig.start(Args({"--old-firmware"})));
  rig.port.send("K");
  // Passing false tells ReadBulk to expect no checksum. The empty read after it shows that nothing
  // trails the data.
  auto s = ReadBulk(rig.port, false);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->data.size(), 800u);
  EXPECT_EQ(rig.port.readFor(0.3), "");
}

TEST(SimBulk, StreamFaults) {
  SimRig rig;
  ASSERT_TRUE(rig.start(Args({"--specimen", "standard"})));
  rig.port.send("K");  // find the range first
  ASSERT_TRUE(ReadBulk(rig.port, true));

  // The badsum fault sends a checksum one above the true sum, modulo 65536, for a single stream
  // only.
  ASSERT_EQ(rig.sim.control("fault badsum").substr(0, 2), "ok");
  rig.port.send("K");
  auto bad = ReadBulk(rig.port, true);
  ASSERT_TRUE(bad);
  EXPECT_EQ(*bad->checksum, (Sum(bad->data) + 1) % 65536);
  rig.port.send("K");
  auto good = ReadBulk(rig.port, true);
  ASSERT_TRUE(good);
  EXPECT_EQ(*good->checksum, Sum(good->data)) << "once means once";

  struct OverflowCase {
    const char* fault;
    // This is the position ReadBulk reports for the overflow, checked against the stream as it
    // arrives.
    int overflowAt;
    bool searchWord;  // a range word 32767 between the overflow and the new range
  };
  for (const OverflowCase& c : {OverflowCase{"overflow-free", 81, false}, OverflowCase{"overflow-specimen", 401, false},
                                OverflowCase{"overflow-search", 401, true}}) {
    const std::string f = c.fault;
    rig.port.send("K");  // the overflow left a coarser range: settle again
    ASSERT_TRUE(ReadBulk(rig.port, true));
    ASSERT_EQ(rig.sim.control("fault " + f).substr(0, 2), "ok");
    rig.port.send("K");
    auto s = ReadBulk(rig.port, true);
    ASSERT_TRUE(s) << f;
    // Each overflow fault restarts the stream instead of ending it.
    EXPECT_TRUE(s->restarted);
    EXPECT_EQ(s->overflowAt, c.overflowAt);
    if (c.searchWord) {
      // An overflow during the search yields three range words: the first, the 32767 search word
      // and the range found after it.
      ASSERT_EQ(s->rangeWords.size(), 3u) << f;
      EXPECT_EQ(s->rangeWords[1], 32767);
      EXPECT_NE(s->rangeWords[2], 32767);
    } else {
      EXPECT_EQ(s->rangeWords.size(), 2u) << f;
    }
    EXPECT_EQ(s->data.size(), 800u);
    // After the restart the stream is two-block: specimen first.
    EXPECT_GT(std::abs(s->data[0]), 500);
    EXPECT_LT(std::abs(s->data[798]), 500);
    EXPECT_EQ(*s->checksum, Sum(s->data));
  }

  ASSERT_EQ(rig.sim.control("fault abort").substr(0, 2), "ok");
  rig.port.send("K");
  EXPECT_EQ(rig.port.readLine(), "** BULK MEASUREMENT\r\n");
  const std::string body = rig.port.readFor(0.5);
  // The abort marker is the word 0x80 0x00, followed directly by the abort text.
  const auto marker = body.find(std::string("\x80\x00", 2));
  ASSERT_NE(marker, std::string::npos);
  // The body starts right after the header line, so an even offset means the marker falls on a
  // word boundary.
  EXPECT_EQ(marker % 2, 0u) << "abort word aligned to words";
  EXPECT_EQ(body.substr(marker + 2), "## BAD BULK ABORTED\r\n");

  ASSERT_EQ(rig.sim.control("fault stall").substr(0, 2), "ok");
  rig.port.send("K");
  rig.port.readLine();
  const std::string part = rig.port.readFor(0.5);
  // With a stall, only the 2-byte range word and 400 of the 800 words arrive within 0.5 s.
  EXPECT_EQ(part.size(), 2u + 2 * 400u) << "range word and half of the data";
}

TEST(SimBulk, EscapeStopsTheStream) {
  SimRig rig;
  // At a time scale of 1, the stream is still being sent when escape arrives after 0.5 s.
  ASSERT_TRUE(rig.start({"--time-scale", "1", "--active"}));
  rig.port.send("K");
  EXPECT_EQ(rig.port.readLine(), "** BULK MEASUREMENT\r\n");
  const std::string some = rig.port.readFor(0.5);
  rig.port.send("\x1b");
  const std::string rest = rig.port.readFor(0.3);
  ASSERT_GE(rest.size(), 2u);
  // The tail is the 2-byte marker plus the 12 bytes of "** STOPPED\r\n", 14 bytes in all.
  // Everything before it must be whole words.
  EXPECT_EQ(rest.substr(rest.size() - 12), std::string("** STOPPED\r\n"));
  EXPECT_EQ(rest.substr(rest.size() - 14, 2), std::string("\x80\x00", 2));
  EXPECT_EQ((some.size() + rest.size() - 14) % 2, 0u);
}

}  // namespace
