// SPDX-License-Identifier: GPL-3.0-or-later
// The run record: what a run writes is read back whole, and a file from
// outside that is not a complete record is refused with its reason.
#include "run/run_record.h"

#include <gtest/gtest.h>

namespace quirel {
namespace {

TEST(RunRecord, WrittenRecordReadsBackWhole) {
  RunRecord r;
  r.dataFile = "/data/Grün 1.cur";
  r.specimen = "GRÜN 1";
  r.unit = &Cryostat_Unit();
  r.started = "2026-12-13 10:00:05";
  r.lastHeat = 42;
  const std::string text = RunRecord_Text(r);
  EXPECT_EQ(text,
            "QUIREL RUN RECORD 1\nfile=/data/Grün 1.cur\nspecimen=GRÜN 1\nunit=cryostat\n"
            "started=2026-12-13 10:00:05\nheat=42\n");
  std::string why;
  const auto back = RunRecord_Parse(text, &why);
  ASSERT_TRUE(back) << why;
  EXPECT_EQ(back->dataFile, r.dataFile);
  EXPECT_EQ(back->specimen, r.specimen);
  EXPECT_EQ(back->unit, &Cryostat_Unit());
  EXPECT_EQ(back->started, r.started);
  EXPECT_EQ(back->lastHeat, 42);
  // CR LF line ends (a copy through another system) read the same.
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(RunRecord_Parse(crlf, &why)) << why;
}

// The port the restart switches off through, and the heating guard's note
// appended after the program's death; a record without a data file is the
// heating between runs.
TEST(RunRecord, PortGuardNoteAndIdleHeatingReadBack) {
  RunRecord r;
  r.specimen = "S";
  r.unit = &Cryostat_Unit();
  r.started = "2026-12-13 10:00:05";
  r.lastHeat = 21;
  r.port = 3;
  r.device = "/dev/ttyUSB0";
  const std::string text = RunRecord_Text(r);
  EXPECT_EQ(text,
            "QUIREL RUN RECORD 1\nfile=\nspecimen=S\nunit=cryostat\nstarted=2026-12-13 10:00:05\nheat=21\n"
            "port=3\ndevice=/dev/ttyUSB0\n");
  std::string why;
  // As the guard appends it.
  const auto back = RunRecord_Parse(text + "off=2026-12-13 10:07:00\n", &why);
  ASSERT_TRUE(back) << why;
  EXPECT_TRUE(back->idle());
  EXPECT_EQ(back->port, 3);
  EXPECT_EQ(back->device, "/dev/ttyUSB0");
  EXPECT_EQ(back->guardOff, "2026-12-13 10:07:00");
  // An earlier record (no port, no note) still reads.
  const auto old = RunRecord_Parse("QUIREL RUN RECORD 1\nfile=/d/a.cur\nspecimen=S\nunit=furnace\nstarted=x\nheat=5\n", &why);
  ASSERT_TRUE(old) << why;
  EXPECT_EQ(old->port, 0);
  EXPECT_TRUE(old->guardOff.empty());
  EXPECT_FALSE(old->idle());
}

TEST(RunRecord, ALineBreakInAValueCannotAddAnEntry) {
  RunRecord r;
  r.dataFile = "/data/a.cur\nheat=999";
  r.started = "x";
  const auto back = RunRecord_Parse(RunRecord_Text(r), nullptr);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->lastHeat, 0);
}

TEST(RunRecord, WhatIsNotACompleteRecordIsRefusedWithItsReason) {
  const std::string head = "QUIREL RUN RECORD 1\n";
  const std::string rest = "specimen=S\nunit=furnace\nstarted=2026-12-13 10:00:00\nheat=42\n";
  const struct {
    const char* name;
    std::string text;
    const char* reason;
  } cases[] = {
      {"empty", "", "the first line"},
      {"another file", "QUIREL 1.0.0\n", "the first line"},
      {"a later version", "QUIREL RUN RECORD 2\nfile=a\n" + rest, "the first line"},
      {"no file", head + rest, "missing"},
      {"no file entry", head + rest, "missing"},
      {"port not a number", head + "file=a\n" + rest + "port=COM1\n", "the port is not 1..255"},
      {"port zero", head + "file=a\n" + rest + "port=0\n", "the port is not 1..255"},
      {"no equals sign", head + "file a\n" + rest, "line 2: no \"=\""},
      {"unknown entry", head + "file=a\ncolour=red\n" + rest, "unknown entry \"colour\""},
      {"unknown unit", head + "file=a\nunit=oven\n", "unknown unit"},
      {"heat too large", head + "file=a\nspecimen=S\nunit=furnace\nstarted=x\nheat=1000\n", "not 0..999"},
      {"heat negative", head + "file=a\nspecimen=S\nunit=furnace\nstarted=x\nheat=-1\n", "not 0..999"},
      {"heat not a number", head + "file=a\nspecimen=S\nunit=furnace\nstarted=x\nheat=4x\n", "not 0..999"},
      {"control characters", head + "file=a\x01" + "b\n" + rest, "control characters"},
      // Found by the fuzz target: the name of an unknown entry is quoted
      // with its control characters escaped (the reason goes into a box
      // and both monitor files).
      {"control characters in a name", head + "fi\x1b[2Jle\r=a\n" + rest, "unknown entry \"fi\\x1B[2Jle\\x0D\""},
      {"cut short", head + "file=a\nspecimen=S\n", "missing"},
      {"far too large", head + std::string(10000, 'x'), "not a run record"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string why;
    EXPECT_FALSE(RunRecord_Parse(c.text, &why));
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
  }
}

}  // namespace
}  // namespace quirel
