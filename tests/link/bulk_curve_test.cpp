// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>
#include <cmath>

#include "link/bridge.h"
#include "link/bulk_decode.h"
#include "platform/files.h"
#include "tests/support/bridge_access.h"
#include "tests/support/fake_instrument.h"

namespace quirel {
namespace {

using testing::FakeClock;
using testing::FakePort;
using testing::RecordingUi;

// Encodes v as one 16-bit word, high byte first, in two's complement, the form Bulk_Word decodes:
// Word(-2) gives the bytes 0xFF 0xFE and Word(32767) gives 0x7F 0xFF.
std::string Word(int v) {
  // The cast through int16_t keeps only the low 16 bits, so -32768 becomes 0x8000, the abort word,
  // and values outside the 16-bit range wrap.
  const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(v));
  return {static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
}

// A three-block stream: free coil, specimen, free coil, each channel with
// its own step in counts.
std::vector<int> ThreeBlock(int stepA, int stepB, int offset = 100) {
  // 400 samples give 800 words, with channel A and channel B alternating; the step sits on samples
  // 101 to 300, that is words 201 to 600, from 25 % to 75 % of the stream, where the phase texts
  // show the specimen going in and out.
  std::vector<int> data;
  for (int k = 1; k <= 400; ++k) {
    const bool specimen = k > 100 && k <= 300;
    // Channel A rides on +offset and channel B on -offset in all three blocks; the tests expect
    // only the step in the result, not the offset.
    data.push_back(offset + (specimen ? stepA : 0));
    data.push_back(-offset + (specimen ? stepB : 0));
  }
  return data;
}

std::vector<int> TwoBlock(int stepA, int stepB) {
  // The specimen fills the first 200 samples (words 1 to 400, up to 50 %) and the free coil fills
  // the rest, with a zero baseline; this is the layout the tests send after a range-search
  // restart.
  std::vector<int> data;
  for (int k = 1; k <= 400; ++k) {
    const bool specimen = k <= 200;
    data.push_back(specimen ? stepA : 0);
    data.push_back(specimen ? stepB : 0);
  }
  return data;
}

std::string Stream(int rangeWord, const std::vector<int>& data, bool checksum, int checksumDelta = 0) {
  // The range word comes first, then every data word, and for firmware with a checksum one more
  // word holding the low 16 bits of the data words' sum; the range word is not summed. Example:
  // ThreeBlock(1000, 0) sums to 400·100 + 200·1000 − 400·100 = 200000, and 200000 − 3·65536 gives
  // the checksum 3392.
  std::string out = Word(rangeWord);
  unsigned sum = 0;
  for (int v : data) {
    out += Word(v);
    // Negative values wrap modulo 2^32 as unsigned; 2^32 is a multiple of 65536, so the masked low
    // 16 bits equal those of the true signed sum.
    sum += static_cast<unsigned>(v);
  }
  // A nonzero checksumDelta shifts the word so it no longer matches the data, which
  // BadChecksumGivesNoResult relies on.
  if (checksum) out += Word(static_cast<int>((sum + static_cast<unsigned>(checksumDelta)) & 0xFFFF));
  return out;
}

class BulkCurveTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, and link holds s, port, clock, ui and log, so all of
  // them must stay declared before it.
  BulkCurveTest() : port(clock), link(s, port, clock, ui, log) {
    const std::string dir = tmp.path().toStdString() + "/";
    // The monitor file lives in the temporary folder, so each test starts without one and Mon()
    // reads only what that test wrote.
    link.files().monfile = dir + "QUIREL#.MON";
    port.Open(1);
    // 732408 is the first firmware date Bulk_HasChecksum accepts, so streams here must end in a
    // checksum word unless a test sets an earlier date.
    s.fwdate = 732408;
    // With frequency 1, field 200 and gain 1 the result is the raw counts times the range factor;
    // ResultRefersToTheDefaultFieldAndGain shows how gain and field scale it.
    s.ifreq = 1;
    s.ifield = 200;
    s.gainb[1] = 1.0f;
  }
  // "K" answered with the "** BULK" line and the given bytes.
  void Answer(const std::string& bytes, double perByte = 0.0) {
    // Answers the bulk command "K" with the header line, then the given bytes after 0.01 s at
    // perByte seconds each; ESC, the stop command, is answered with "** STOP".
    port.SetResponder([bytes, perByte](const std::string& cmd, FakePort& p) {
      if (cmd == "K") p.Deliver("** BULK\n" + bytes, 0.01, perByte);
      if (cmd == std::string(1, '\x1b')) p.Deliver("** STOP\n");
    });
  }
  // The bulk measurement as the program asks for it; `reply` holds what it
  // returned.
  int Measure() {
    // Cleared first so that a measurement that throws leaves no result from an earlier call.
    reply = Reply{};
    try {
      reply = BridgeTestAccess::Make(link).MeasureBulk();
    } catch (const LinkError& e) {
      // A LinkError yields its number; 0 only means nothing was thrown, and reply.error can still
      // report a bad checksum, a bad range word or an abort.
      return e.number();
    }
    return 0;
  }
  // An absent monitor file reads as an empty string.
  std::string Mon() { return platform::ReadFile(link.files().monfile).value_or(""); }

  QTemporaryDir tmp;
  SharedState s;
  FakeClock clock;
  FakePort port;
  RecordingUi ui;
  TrafficLog log;
  Link link;
  Reply reply;
};

TEST_F(BulkCurveTest, ThreeBlockStreamGivesBothSusceptibilities) {
  Answer(Stream(5, ThreeBlock(1000, -250), true));  // v = 5: range 4
  ASSERT_EQ(Measure(), 0);
  EXPECT_FALSE(reply.error);
  EXPECT_EQ(link.bulkStream().range, 4);
  // v = 5 decodes to ipa 1, iran 4, irans 7; rangeSearch keeps irans.
  EXPECT_EQ(link.bulkStream().rangeSearch, 7);
  EXPECT_FALSE(link.bulkStream().twoStep);
  // The factor of range 4, as Bulk_RangeFactor(4) gives it.
  const float rangefac = 1e-2f / 32768.0f;
  ASSERT_TRUE(reply.bulk.has_value());
  EXPECT_NEAR(reply.bulk->inPhase, 1000 * rangefac, 1e-9);
  EXPECT_NEAR(reply.bulk->outOfPhase, -250 * rangefac, 1e-9);
  // Panel 3 shows the bridge's header line.
  EXPECT_EQ(ui.panels[3], "** BULK");
}

TEST_F(BulkCurveTest, ResultRefersToTheDefaultFieldAndGain) {
  s.ifield = 400;
  s.gainb[1] = 2.0f;
  Answer(Stream(5, ThreeBlock(1000, 0), true));
  ASSERT_EQ(Measure(), 0);
  ASSERT_TRUE(reply.bulk.has_value());
  // Scaled by the gain and by 200 over the field: 1000 · 1e-2/32768 · 2 · 200/400, which comes
  // back to 1000 · 1e-2/32768.
  EXPECT_NEAR(reply.bulk->inPhase, 1000 * 1e-2f / 32768.0f * 2.0f * 200.0f / 400.0f, 1e-9);
}

TEST_F(BulkCurveTest, RangeSearchRestartsAsTwoBlockStream) {
  // Two 32767 words where the range word belongs are the range search at word 0; a new range word
  // and a two-block stream follow, so twoStep is set.
  Answer(Word(32767) + Word(32767) + Stream(9, TwoBlock(500, 0), true));  // v = 9: range 3
  ASSERT_EQ(Measure(), 0);
  EXPECT_TRUE(link.bulkStream().twoStep);
  EXPECT_EQ(link.bulkStream().range, 3);
  ASSERT_TRUE(reply.bulk.has_value());
  EXPECT_NEAR(reply.bulk->inPhase, 500 * 1e-3f / 32768.0f, 1e-9);
}

TEST_F(BulkCurveTest, OldFirmwareSendsNoChecksum) {
  // One day before the checksum date: no checksum word is read.
  s.fwdate = 732407;
  // The text after the data stands where a checksum word would be; read as one it would not match,
  // so a clean result shows that none was read.
  Answer(Stream(5, ThreeBlock(1000, 0), false) + "** STRAY\n");
  ASSERT_EQ(Measure(), 0);
  EXPECT_FALSE(reply.error);
  ASSERT_TRUE(reply.bulk.has_value());
  EXPECT_NEAR(reply.bulk->inPhase, 1000 * 1e-2f / 32768.0f, 1e-9);
}

TEST_F(BulkCurveTest, BadChecksumGivesNoResult) {
  Answer(Stream(5, ThreeBlock(1000, 0), true, 1));
  // A bad checksum throws no LinkError: Measure returns 0 and the failure shows in reply.error,
  // the red LED and the timed monitor line.
  ASSERT_EQ(Measure(), 0);
  EXPECT_TRUE(reply.error);
  EXPECT_FALSE(reply.bulk.has_value());
  EXPECT_EQ(ui.led, Led::Red);
  EXPECT_EQ(Mon(), "10:00:00 ## CHECKSUM ERR in BulkCurve\r\n");
}

// Found by the fuzz target: a range word the bridge never sends (here
// 0xF000, range 1030) gave a reading of 10^1024 counts, infinite as a float,
// which the run would have written into its data file. Only 0..11 are range
// words (Pa 1, 10, 100; ranges 1..6): any other is a receive error, after
// the stream has been read to its end so that none of it stays on the line.
TEST_F(BulkCurveTest, RangeWordTheBridgeNeverSendsIsAReceiveError) {
  // -4096 is the 0xF000 of the comment above; -1 and 12 lie just outside 0..11.
  for (const int word : {-4096, -1, 12, 4000}) {
    SCOPED_TRACE(word);
    // Removing the monitor file keeps each pass's log line apart from the last one's.
    std::remove(link.files().monfile.c_str());
    Answer(Stream(word, ThreeBlock(1000, 0), true) + "** AFTER\n");
    ASSERT_EQ(Measure(), 0);
    EXPECT_TRUE(reply.error);
    EXPECT_FALSE(reply.bulk.has_value());
    EXPECT_EQ(link.bulkStream().range, 0);
    EXPECT_EQ(ui.led, Led::Red);
    EXPECT_NE(Mon().find(" ## RANGE WORD ERR in BulkCurve\r\n"), std::string::npos) << Mon();
    // The whole stream was taken from the line: what follows it is next.
    EXPECT_EQ(link.Get_Reply(1.0f), "** AFTER");
  }
  // Every word from 0 to 11 is a range word, so -1 and 12 above are the nearest refused ones.
  for (int v = 0; v <= 11; ++v) EXPECT_TRUE(Bulk_RangeWord(v)) << v;
}

TEST_F(BulkCurveTest, AbortWordReadsTheBridgesErrorLine) {
  std::vector<int> data = ThreeBlock(1000, 0);
  // Only the first 30 data words come before the abort word.
  data.resize(30);
  // -32768 is the abort word; the bridge's error line after it reaches the monitor file as it
  // stands, with no time in front.
  Answer(Stream(5, data, false) + Word(-32768) + "## RANGE ERROR\n");
  ASSERT_EQ(Measure(), 0);
  EXPECT_TRUE(reply.error);
  EXPECT_EQ(ui.panels[3], "** BULK");  // the exchange shows its reply last
  EXPECT_EQ(Mon(), "## RANGE ERROR\r\n");
}

TEST_F(BulkCurveTest, WordsGoToTheirChannelsInOrder) {
  std::vector<int> data;
  // Odd words go to channel A and even ones to B, each with its own value, so a word in the wrong
  // channel or slot would show.
  for (int i = 1; i <= 800; ++i) data.push_back(i % 2 ? 1000 + i : -3000 - i);
  Answer(Stream(9, data, true));  // v = 9: ipa 2, range 3
  ASSERT_EQ(Measure(), 0);
  EXPECT_FALSE(reply.error);
  EXPECT_EQ(link.bulkStream().range, 3);
  // For v = 9 irans equals iran, 3.
  EXPECT_EQ(link.bulkStream().rangeSearch, 3);
  EXPECT_EQ(link.bulkStream().chana[1], 1001.0f);     // word 1
  EXPECT_EQ(link.bulkStream().chanb[1], -3002.0f);    // word 2
  EXPECT_EQ(link.bulkStream().chana[400], 1799.0f);   // word 799
  EXPECT_EQ(link.bulkStream().chanb[400], -3800.0f);  // word 800
}

TEST_F(BulkCurveTest, AbortAsTheRangeWordOrLateInTheStreamGivesNoResult) {
  struct Case {
    const char* what;
    int words;  // data words before the abort word; -1: the range word aborts
  };
  // The abort comes as the range word, inside the free coil block, and one word before the last of
  // 800.
  const Case cases[] = {{"range word", -1}, {"after 300 data words", 300}, {"before the last word", 799}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
      std::string bytes;
    if (c.words < 0) {
      bytes = Word(-32768);
    } else {
      std::vector<int> data = ThreeBlock(1000, 0);
      data.resize(static_cast<std::size_t>(c.words));
      // The data words stop short of 800 and the abort word follows them directly, with no
      // checksum word.
      bytes = Stream(5, data, false) + Word(-32768);
    }
    Answer(bytes + "## ABORTED\n");
    ASSERT_EQ(Measure(), 0);
    EXPECT_TRUE(reply.error);
    EXPECT_FALSE(reply.bulk.has_value());
    EXPECT_NE(Mon().find("## ABORTED"), std::string::npos);
  }
}

// The range word sets iran, ifreq the frequency, and freeCoilExit tells whether the overflow must
// end the measurement rather than restart it.
struct OverflowCase {
  const char* name;
  int rangeWord;  // decides the range
  int ifreq;
  bool freeCoilExit;
};

TEST_F(BulkCurveTest, OverflowInTheFreeCoilOfASensitiveRangeEndsTheMeasurement) {
  const OverflowCase cases[] = {
      {"range 2 at 10 %", 10, 1, true},   // v = 10: ipa 2, iran 2
      {"range 3 at F2", 9, 2, true},      // iran 3
      {"range 3 at F1 restarts", 9, 1, false},
      {"range 5 restarts", 1, 1, false},  // v = 1: ipa 0, iran 5
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s.ifreq = c.ifreq;
    s.gainb[static_cast<std::size_t>(c.ifreq)] = 1.0f;
    // Cleared so that commands.back() is the last command of this case.
    port.commands.clear();
    std::vector<int> data = ThreeBlock(1000, 0);
    data.resize(80);  // 10 % of the stream
    // The 32767 after 80 data words is an overflow inside the free coil; only the restarting cases
    // follow it with a new two-block stream.
    std::string bytes = Stream(c.rangeWord, data, false) + Word(32767);
    if (!c.freeCoilExit) bytes += Stream(c.rangeWord, TwoBlock(300, 0), true);
    Answer(bytes);
    ASSERT_EQ(Measure(), 0);
    if (c.freeCoilExit) {
      EXPECT_FALSE(reply.bulk.has_value());
      // The link stops the bridge with ESC.
      EXPECT_EQ(port.commands.back(), std::string(1, '\x1b'));
      EXPECT_NE(Mon().find("## OVERFLOW FREE COIL"), std::string::npos);
    } else {
      ASSERT_TRUE(reply.bulk.has_value());
      EXPECT_TRUE(link.bulkStream().twoStep);
      EXPECT_FALSE(reply.error);
    }
  }
}

TEST_F(BulkCurveTest, RangeSearchAfterASpecimenOverflowRestartsInsteadOfEndingTheMeasurement) {
  // Range 2: an overflow before the specimen enters ends the measurement,
  // but here the specimen block overflowed (50 %) and the bridge then
  // searched a coarser range.
  std::vector<int> data = ThreeBlock(1000, 0);
  // 400 data words reach 50 %, inside the specimen block (words 201 to 600), where
  // Bulk_FreeCoilOverflow is false even for range 2.
  data.resize(400);
  // Two 32767 words, then a two-block stream at v = 9, range 3.
  Answer(Stream(10, data, false) + Word(32767) + Word(32767) + Stream(9, TwoBlock(300, 0), true));
  ASSERT_EQ(Measure(), 0);
  // No ESC was sent: the measurement went on.
  EXPECT_EQ(std::count(port.commands.begin(), port.commands.end(), std::string(1, '\x1b')), 0);
  EXPECT_EQ(Mon().find("## OVERFLOW FREE COIL"), std::string::npos);
  EXPECT_FALSE(reply.error);
  EXPECT_EQ(link.bulkStream().range, 3);
  EXPECT_TRUE(link.bulkStream().twoStep);
  ASSERT_TRUE(reply.bulk.has_value());
  EXPECT_NEAR(reply.bulk->inPhase, 300 * 1e-3f / 32768.0f, 1e-9);
}

TEST_F(BulkCurveTest, NothingIsShownAsSearchingBeforeTheBridgeSendsAByte) {
  // The bridge sends nothing, not even the header line.
  Answer("");
  EXPECT_EQ(Measure(), kErrNoReply);
  EXPECT_EQ(std::count(ui.history.begin(), ui.history.end(), "2:-> SEARCHING FOR RANGE"), 0);
}

struct SearchTextCase {
  const char* name;
  int wordsBeforeRestart;  // data words before the 32767; -1: range search at word 0
  int searchTexts;
};

TEST_F(BulkCurveTest, SearchingIsShownOnceAndAgainOnlyAfterARestartAsTheSpecimenEnters) {
  const SearchTextCase cases[] = {
      {"range search at the start", -1, 1},
      {"overflow in the free coil (10 %)", 80, 1},
      {"overflow as the specimen enters (25 %)", 200, 2},
      {"overflow in the specimen block (50 %)", 400, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui.history.clear();
    std::string bytes;
    // Two 32767 words at word 0, as in RangeSearchRestartsAsTwoBlockStream.
    if (c.wordsBeforeRestart < 0) {
      bytes = Word(32767) + Word(32767);
    } else {
      std::vector<int> data = ThreeBlock(1000, 0);
      data.resize(static_cast<std::size_t>(c.wordsBeforeRestart));
      bytes = Stream(1, data, false) + Word(32767);  // v = 1: range 5, no free-coil exit
    }
    Answer(bytes + Stream(1, TwoBlock(300, 0), true));
    ASSERT_EQ(Measure(), 0);
    EXPECT_FALSE(reply.error);
    // 200 data words end exactly at 25 %, where SPECIMEN IN is shown, and only that case shows the
    // searching text a second time.
    EXPECT_EQ(std::count(ui.history.begin(), ui.history.end(), "2:-> SEARCHING FOR RANGE"), c.searchTexts);
  }
}

TEST_F(BulkCurveTest, StreamThatStopsMidWayLosesTheLinkAfterFifteenSeconds) {
  std::vector<int> data = ThreeBlock(1000, 0);
  // The stream stops after 200 of 800 data words and the bridge stays silent.
  data.resize(200);
  Answer(Stream(5, data, false));
  const double t0 = clock.now();
  EXPECT_EQ(Measure(), kErrNoReply);
  EXPECT_EQ(link.last().restext, "## ERROR IN RECEIVING DATA");
  // The wait ends about 15.3 s after the start, measured on the fake clock.
  EXPECT_NEAR(clock.now() - t0, 15.3, 0.2);
}

TEST_F(BulkCurveTest, StopDuringTheStreamLeavesNoResult) {
  // 2 + 1600 + 2 bytes at 0.01 s each take about 16 s, so the cancel at 5 s falls inside the
  // stream.
  Answer(Stream(5, ThreeBlock(1000, 0), true), 0.01);  // 16 s of stream
  clock.At(clock.now() + 5.0, [this] { link.Cancel(); });
  // A cancel throws nothing: Measure returns 0.
  EXPECT_EQ(Measure(), 0);
  EXPECT_FALSE(reply.bulk.has_value());
}

TEST_F(BulkCurveTest, ProgressTextsFollowTheHolderSequence) {
  Answer(Stream(5, ThreeBlock(1000, 0), true));
  ASSERT_EQ(Measure(), 0);
  std::vector<std::string> phases;
  // Collects the progress texts, those starting with "2:-> " (rfind at 0 is a prefix test),
  // keeping one of each run of repeats.
  for (const auto& h : ui.history)
    if (h.rfind("2:-> ", 0) == 0 && (phases.empty() || phases.back() != h)) phases.push_back(h);
  const std::vector<std::string> expected = {"2:-> START BULK",      "2:-> SEARCHING FOR RANGE", "2:-> MEASURING FREE COIL",
                                             "2:-> SPECIMEN IN",     "2:-> MEASURING SPECIMEN",  "2:-> SPECIMEN OUT",
                                             "2:-> MEASURING FREE COIL"};
  EXPECT_EQ(phases, expected);
}

}  // namespace
}  // namespace quirel
