// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: Quirel.run, the record a run leaves in the program folder,
// as the next start reads it. Input: the file's bytes. A record that reads
// must read the same after the program writes it again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "run/run_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quirel;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string why;
  const auto rec = RunRecord_Parse(text, &why);
  FUZZ_CHECK(rec.has_value() == why.empty());
  // The reason goes into a box and both monitor files.
  FUZZ_CHECK(fuzz::PlainText(why));
  if (!rec) return 0;
  // An empty data file is the heating between runs; the port is 0 when the
  // record names none.
  FUZZ_CHECK(rec->lastHeat >= 0 && rec->lastHeat <= 999);
  FUZZ_CHECK(rec->port >= 0 && rec->port <= 255);
  std::string why2;
  const auto back = RunRecord_Parse(RunRecord_Text(*rec), &why2);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(back->dataFile == rec->dataFile && back->specimen == rec->specimen && back->unit == rec->unit &&
             back->started == rec->started && back->lastHeat == rec->lastHeat && back->port == rec->port &&
             back->device == rec->device && back->guardOff == rec->guardOff);
  return 0;
}
