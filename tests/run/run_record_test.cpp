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
  r.cryo = true;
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
  EXPECT_TRUE(back->cryo);
  EXPECT_EQ(back->started, r.started);
  EXPECT_EQ(back->lastHeat, 42);
  // CR LF line ends (a copy through another system) read the same.
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(RunRecord_Parse(crlf, &why)) << why;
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
      {"empty file name", head + "file=\n" + rest, "missing"},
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
