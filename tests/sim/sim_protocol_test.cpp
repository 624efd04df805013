// SPDX-License-Identifier: GPL-3.0-or-later
// The simulator over its pseudo-terminal: replies byte for byte where the
// program reads fixed columns, framing of parameter commands, and the
// control lines.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "sim_port.h"
#include "sim/sim_physics.h"

using simtest::SimRig;
using simtest::TagLegal;

namespace {

// Runs the simulated clock 600 times faster than real time, with the unit already active and no
// noise, so replies can be compared exactly.
const std::vector<std::string> kFast = {"--time-scale", "600", "--active", "--noise", "0"};

std::vector<std::string> With(std::vector<std::string> extra) {
  std::vector<std::string> a = kFast;
  a.insert(a.end(), extra.begin(), extra.end());
  return a;
}

// strtod skips leading blanks and stops at the first character that cannot be part of a number, so
// "  750" reads as 750 and a field with no number reads as 0.
double Val(const std::string& s) { return std::strtod(s.c_str(), nullptr); }
// 1-based columns as the program cuts them.
std::string Mid(const std::string& s, std::size_t from, std::size_t n) {
  // Mid("** MAX   750", 8, 5) is "  750". A start past the end, or from = 0 (which wraps from −
  // 1), gives an empty string, and a short tail is cut rather than padded.
  return from - 1 < s.size() ? s.substr(from - 1, n) : std::string();
}

// The program's furnace conversion of a raw sensor value.
double PtTemp(double raw, double offset, bool cubic) {
  const double r = (raw - offset) / 10.0;
  // The first guess is the linear inverse. With raw 1016 and offset 16, r = 100 and t starts at 0.
  double t = (r / 100 - 1) / 0.003908;
  for (int i = 0; i < 50; ++i) {
    const double f = quirel::sim::PtResistance(t, cubic) - r;
    // Near 0 degC the slope is 100·0.003908 = 0.3908 per degree, so this tolerance is about 1e-4
    // degC.
    if (std::fabs(f) < 3.908e-5) break;
    // d is the slope of 100·(1 + 0.003908·t − 5.8019e-7·t²). With cubic, it also adds the slope of
    // 100·C·(t − 100)·t³ with C = −4.2735e-12, which is C·(4t³ − 300t²).
    double d = 100 * (0.003908 + 2 * -5.8019e-7 * t);
    if (cubic) d += 100 * (-300 * -4.2735e-12 * t * t + 4 * -4.2735e-12 * t * t * t);
    t -= f / d;
  }
  return t;
}

TEST(SimProtocol, IdentificationIsOneOfTheTwoExactTexts) {
  struct Case {
    std::vector<std::string> args;
    std::string bytes;
  };
  // The two identification texts are both 18 characters before the line end, and --lf drops only
  // the CR.
  const Case cases[] = {{{}, "** Up/Down DISABLE\r\n"},
                        {{"--id-short"}, "** U/D DISABLE    \r\n"},
                        {{"--lf"}, "** Up/Down DISABLE\n"}};
  for (const auto& c : cases) {
    SimRig rig;
    ASSERT_TRUE(rig.start(With(c.args)));
    rig.port.send("h");
    EXPECT_EQ(rig.port.readLine(1.0), c.bytes);
  }
}

TEST(SimProtocol, PtyLineAndSymlink) {
  // The process id in the name keeps parallel test processes from sharing one link.
  const std::string link = "/tmp/quirel-sim-test-link-" + std::to_string(getpid());
  {
    SimRig rig;
    ASSERT_TRUE(rig.start(With({"--link", link})));
    EXPECT_EQ(rig.sim.devicePath().rfind("/dev/pts/", 0), 0u);
    char target[256] = {};
    ASSERT_GT(readlink(link.c_str(), target, sizeof target - 1), 0);
    EXPECT_EQ(std::string(target), rig.sim.devicePath());
    EXPECT_EQ(rig.sim.stop(), 0);
  }
  struct stat st{};
  // lstat, not stat, so a dangling link left behind still counts as present.
  EXPECT_NE(lstat(link.c_str(), &st), 0) << "symlink left behind";
}

TEST(SimProtocol, EveryCheckedReplyCarriesAKnownTag) {
  SimRig rig;
  ASSERT_TRUE(rig.start(With({})));
  // "\x06" "1" is written as two literals because "\x061" would be read as a single hex escape.
  const char* cmds[] = {"h", "y", "a", "z", "u", "d", "u", "t", "M", "T", "^", "F200", "H000",
                        "\x01", "\x17", "\x06" "1", "|", "e", "i"};
  for (const char* c : cmds) {
    const std::string r = rig.port.exchange(c);
    // The command byte is printed as a number because most of these commands are control
    // characters.
    EXPECT_TRUE(TagLegal(r)) << "command " << int(c[0]) << " -> '" << r << "'";
    EXPECT_GT(r.size(), 0u);
  }
  // "K" is the one reply the tag list must not know.
  rig.port.send("K");
  const std::string k = rig.port.readLine();
  EXPECT_EQ(k.rfind("** BULK", 0), 0u);
  // The header's first six characters, "** BUL", must fail the program's tag test.
  EXPECT_FALSE(TagLegal(k.substr(0, 6)));
}

TEST(SimProtocol, FirmwareLineColumns) {
  struct Case {
    std::vector<std::string> args;
    std::string model, variant;
    char factory;
    long code;
  };
  const Case cases[] = {
      {{}, "QXK1-FB", "FB", '1', 20 + 30 * 11 + 365L * 2008},
      {{"--variant", "FA", "--factory", "0"}, "QXK1-FA", "FA", '0', 20 + 330 + 365L * 2008},
      {{"--variant", "B", "--fw-date", "08 Jul 2006"}, "QXK1-B ", "B ", '1', 732408},
      {{"--variant", "A", "--old-firmware"}, "QXK1-A ", "A ", '1', 732407},
      {{"--variant", "xx", "--factory", "x", "--fw-date", "22 Apr 2010"}, "QXK1-xx", "xx", 'x',
       733792},
  };
  const std::string months = "xx Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec";
  for (const auto& c : cases) {
    SimRig rig;
    ASSERT_TRUE(rig.start(With(c.args)));
    const std::string r = rig.port.exchange("\x10");
    EXPECT_EQ(Mid(r, 4, 7), c.model) << r;
    EXPECT_EQ(Mid(r, 9, 2), c.variant) << r;
    const auto in = r.find("IN");
    ASSERT_NE(in, std::string::npos);
    EXPECT_EQ(r[in + 2], c.factory);
    const long day = std::lround(Val(Mid(r, 13, 2)));
    // The program takes the 1-based position of the abbreviation, divided by 4.
    const long month = static_cast<long>((months.find(Mid(r, 16, 3)) + 1) / 4);
    const long year = std::lround(Val(Mid(r, 20, 4)));
    // For "08 Jul 2006": 8 + 30·7 + 365·2006 = 732408.
    EXPECT_EQ(day + 30 * month + 365 * year, c.code) << r;
    EXPECT_EQ(rig.sim.get("fwdate"), std::to_string(c.code));
  }
}

TEST(SimProtocol, MaximumFieldColumns) {
  SimRig rig;
  ASSERT_TRUE(rig.start(With({"--max-fields", "750,340,240"})));
  const std::string r = rig.port.exchange("M");
  // Each value is right-aligned in five columns that start at 8, 14 and 20.
  EXPECT_EQ(r, "** MAX   750   340   240");
  EXPECT_EQ(Val(Mid(r, 8, 5)), 750);
  EXPECT_EQ(Val(Mid(r, 14, 5)), 340);
  EXPECT_EQ(Val(Mid(r, 20, 5)), 240);
}

TEST(SimProtocol, FieldCommandFramedWithPause) {
  SimRig rig;
  ASSERT_TRUE(rig.start(With({})));
  struct Case {
    std::string cmd;
    int set;
  };
  // Requests above the frequency's maximum are clipped to it.
  const Case cases[] = {{"F005", 5}, {"F050", 50}, {"F710", 710}, {"F750", 710}, {"F200", 200}};
  for (const auto& c : cases) {
    const std::string r = rig.port.exchange(c.cmd);
    EXPECT_EQ(Val(Mid(r, 10, 3)), c.set) << r;
    const std::string state = rig.port.exchange("R");
    // The state reply repeats the accepted field in columns 5 to 7.
    EXPECT_EQ(Val(Mid(state, 5, 3)), c.set) << state;
  }
  // Byte by byte with pauses is the same command.
  for (char ch : std::string("F12")) {
    rig.port.send(std::string(1, ch));
    // Nothing may answer until the fourth byte has arrived.
    EXPECT_EQ(rig.port.readFor(0.1), "");
  }
  rig.port.send("3");
  EXPECT_EQ(rig.port.readLine(), "** FIELD 123 A/m\r\n");
  // exchange splits "Fx12" like any F command; the non-digit makes it fail.
  EXPECT_EQ(rig.port.exchange("Fx12"), "## BAD FIELD");
}

TEST(SimProtocol, FrequencyAfterSilentPreamble) {
  SimRig rig;
  ASSERT_TRUE(rig.start(With({})));
  rig.port.exchange("F300");
  rig.port.send("\x14");
  rig.port.send("\x08");
  rig.port.send("\x14");
  rig.port.send("\x03");
  EXPECT_EQ(rig.port.readFor(0.3), "") << "no reply to the special-mode bytes";
  const std::string r = rig.port.exchange("\x06" "3");
  EXPECT_EQ(r.substr(0, 10), "** FREQ F3");
  const std::string state = rig.port.exchange("R");
  EXPECT_EQ(state[1], '3');
  // After F300, the frequency change sets the field back to 200.
  EXPECT_EQ(Val(Mid(state, 5, 3)), 200) << "frequency change restores the default field";

  SimRig single;
  ASSERT_TRUE(single.start(With({"--variant", "B"})));
  EXPECT_EQ(single.port.exchange("\x06" "2"), "## BAD FREQUENCY");
  // The B variant rejects frequency 2 and accepts 1.
  EXPECT_EQ(single.port.exchange("\x06" "1").substr(0, 10), "** FREQ F1");
}

TEST(SimProtocol, TemperatureReplyInvertsTheProgramsConversion) {
  struct Case {
    const char* unit;
    double temp;
  };
  const Case cases[] = {{"furnace", 22}, {"furnace", 580}, {"furnace", 800},
                        {"cryostat", -192}, {"cryostat", -50}, {"cryostat", 20}};
  for (const auto& c : cases) {
    SimRig rig;
    ASSERT_TRUE(rig.start(With({"--unit", c.unit, "--temp", std::to_string(c.temp)})));
    // The temperature moves at 600x: bracket the reading.
    const double before = std::stod(rig.sim.get("temp"));
    const std::string r = rig.port.exchange("T");
    const double after = std::stod(rig.sim.get("temp"));
    ASSERT_GT(r.size(), 15u) << r;
    const double raw = Val(Mid(r, 11, 5));
    EXPECT_GT(raw, 200);
    EXPECT_LT(raw, 4000);
    // One raw step is at most 0.25 degC.
    const double t = PtTemp(raw, 16.0, std::string(c.unit) == "cryostat");
    EXPECT_GE(t, std::min(before, after) - 0.15) << r;
    EXPECT_LE(t, std::max(before, after) + 0.15) << r;
  }
}

TEST(SimProtocol, UnitMustBeActivatedFirst) {
  SimRig rig;
  // Without --active, "T" is refused until "^" has been sent.
  ASSERT_TRUE(rig.start({"--time-scale", "600", "--unit", "cryostat"}));
  EXPECT_EQ(rig.port.exchange("T").substr(0, 2), "##");
  const std::string r = rig.port.exchange("^");
  EXPECT_EQ(r.substr(0, 14), "** TQ CRYOSTAT");
  EXPECT_EQ(rig.port.exchange("T").substr(0, 6), "** S.T");
  EXPECT_EQ(rig.port.exchange("|").substr(0, 6), "** TQ ");
  // The simulator's active value still reads 0 after these exchanges.
  EXPECT_EQ(rig.sim.get("active"), "0");
  ASSERT_EQ(rig.sim.control("set unit furnace"), "ok");
  // FURNACE is padded with a space, so both unit names fill 14 columns.
  EXPECT_EQ(rig.port.exchange("^").substr(0, 14), "** TQ FURNACE ");
}

TEST(SimProtocol, HeatingAndWaterColumns) {
  SimRig rig;
  ASSERT_TRUE(rig.start(With({"--water", "1.5"})));
  EXPECT_EQ(rig.port.exchange("H100"), "** HEATING H100");
  const std::string r = rig.port.exchange("\x01");
  // The program's cut: s starts after the first point, reply length - 10 long.
  const auto dot = r.find('.');
  ASSERT_NE(dot, std::string::npos);
  // The reply minus 10 characters is the length the program cuts, starting after the first point.
  const std::string s = r.substr(dot + 1, r.size() - 10);
  const double amps = Val(s.substr(0, 6));
  const double volts = Val(s.substr(7, 7));
  const double watts = Val(s.substr(19, 6));
  const double level = Val(s.substr(s.size() - 3));
  EXPECT_NEAR(volts, 15.0, 0.01);
  // 15 V across 9 gives 15/9 A, and the watts must be within 0.2 of volts times amps.
  EXPECT_NEAR(amps, 15.0 / 9.0, 0.01);
  EXPECT_NEAR(watts, volts * amps, 0.2);
  EXPECT_EQ(level, 100);
  EXPECT_EQ(rig.sim.get("heat"), "H100");

  const std::string w = rig.port.exchange("\x17");
  // Column 12 holds "1.50", which Val reads as 1.5.
  EXPECT_EQ(w, "Water flow 1.50 l/min");
  EXPECT_EQ(Val(Mid(w, 12, 4)), 1.5);
}

TEST(SimProtocol, UpDownTestSequence) {
  SimRig rig;
  ASSERT_TRUE(rig.start(With({})));
  // Holder moves are refused until "y" enables them.
  EXPECT_EQ(rig.port.exchange("u"), "## BAD UP/DOWN DISABLED") << "disabled until y";
  EXPECT_EQ(rig.port.exchange("y"), "** Up/Down ENABLE");
  EXPECT_EQ(rig.port.exchange("u"), "** POS UP");
  rig.port.send("d");
  EXPECT_EQ(rig.port.readFor(0.25), "") << "the holder takes longer than 0.25 s";
  rig.port.send("\x1b");
  EXPECT_EQ(rig.port.readLine(), "** STOPPED\r\n");
  // ESC stopped the holder part way, so its position lies strictly between the two ends.
  const double pos = std::stod(rig.sim.get("holder"));
  EXPECT_GT(pos, 0.0);
  EXPECT_LT(pos, 1.0);
  EXPECT_EQ(rig.port.exchange("d"), "** POS DOWN");
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(rig.port.exchange("u"), "** POS UP");
  const double up = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Even at 600x, the move from down to up takes more than 0.5 s of real time.
  EXPECT_GT(up, 0.5);
  EXPECT_EQ(rig.port.readFor(0.25), "");
}

TEST(SimProtocol, ControlLines) {
  SimRig rig;
  ASSERT_TRUE(rig.start(With({})));
  // The heat value reads "none" until an H command has been received.
  EXPECT_EQ(rig.sim.get("heat"), "none");
  rig.port.exchange("H045");
  rig.port.exchange("H000");
  EXPECT_EQ(rig.sim.get("heat"), "H000");
  // The count covers every H command received, not only the distinct ones.
  EXPECT_EQ(rig.sim.get("count H"), "2");
  EXPECT_EQ(rig.sim.get("last"), "H000");
  EXPECT_EQ(rig.sim.control("set temp 300"), "ok");
  EXPECT_NEAR(std::stod(rig.sim.get("temp")), 300, 1.0);
  EXPECT_EQ(rig.sim.control("bogus").rfind("error", 0), 0u);
  // A malformed fault rule gets "error", and the rule list stays as it was.
  EXPECT_EQ(rig.sim.control("fault after x K badsum").rfind("error", 0), 0u);
  EXPECT_EQ(rig.sim.control("fault nosuch").rfind("error", 0), 0u);
  // An accepted rule is echoed after "ok", and the list shows each rule in brackets.
  EXPECT_EQ(rig.sim.control("fault after 2 K badsum always"), "ok after 2 K badsum always");
  EXPECT_EQ(rig.sim.get("faults"), "[after 2 K badsum always]");
  EXPECT_EQ(rig.sim.control("clear faults"), "ok");
  EXPECT_EQ(rig.sim.get("faults"), "");
}

TEST(SimProtocol, TimeScaleRunsTheClock) {
  SimRig rig;
  ASSERT_TRUE(rig.start(With({})));
  const double a = std::stod(rig.sim.get("time"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const double b = std::stod(rig.sim.get("time"));
  // 0.2 s real at 600x; a loaded machine may only add time.
  EXPECT_GE(b - a, 115.0);
  EXPECT_LT(b - a, 400.0);
  // A heated furnace warms within simulated minutes.
  rig.port.exchange("H400");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // 0.5 s of real time is about 300 simulated seconds at H400.
  EXPECT_GT(std::stod(rig.sim.get("temp")), 100.0);
}

}  // namespace
