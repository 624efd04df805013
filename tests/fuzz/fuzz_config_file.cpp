// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the configuration file Quirel.sav, as start-up and every
// INITIALIZE read it and as every change writes it back. Input: the file's
// bytes. A file that reads must read the same after the program rewrites a
// record of it (INITIALIZE stores the port in record 1), every record of
// the rewritten file must be in the exact 50-byte layout, and a second
// rewrite must change nothing.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_check.h"
#include "link/config.h"

namespace {

void ExpectSame(const quirel::SharedState& a, const quirel::SharedState& b, const quirel::TrafficLog& logA,
                const quirel::TrafficLog& logB) {
  auto same = [](float x, float y) { return std::bit_cast<std::uint32_t>(x) == std::bit_cast<std::uint32_t>(y); };
  FUZZ_CHECK(a.comport == b.comport);
  FUZZ_CHECK(same(a.etalb, b.etalb));
  for (std::size_t f = 1; f <= 3; ++f) {
    FUZZ_CHECK(same(a.gainb[f], b.gainb[f]));
    FUZZ_CHECK(a.caldate[f] == b.caldate[f]);
  }
  FUZZ_CHECK(a.settings.itmax == b.settings.itmax && a.settings.itmin == b.settings.itmin && a.settings.iheat == b.settings.iheat);
  FUZZ_CHECK(same(a.settings.linger, b.settings.linger) && same(a.tref, b.tref));
  FUZZ_CHECK(a.settings.irepenb == b.settings.irepenb && a.settings.tminlow == b.settings.tminlow && a.settings.tmaxlow == b.settings.tmaxlow);
  FUZZ_CHECK(a.settings.exitenb == b.settings.exitenb && logA.enabled() == logB.enabled());
  FUZZ_CHECK(a.facsetsav == b.facsetsav && a.hwsav == b.hwsav && a.settings.ifurmax == b.settings.ifurmax);
  FUZZ_CHECK(a.settings.tmedium == b.settings.tmedium);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quirel;
  const std::string text(reinterpret_cast<const char*>(data), size);
  (void)Date_Parse(text.substr(0, 16));

  SharedState first;
  TrafficLog firstLog;
  Config config(first, &firstLog);
  const bool ok = config.Config_Parse(text);
  FUZZ_CHECK(ok == config.last_error().empty());
  if (!ok) return 0;
  FUZZ_CHECK(first.settings.ifurmax >= 1 && first.settings.ifurmax <= 8);
  FUZZ_CHECK(first.settings.itmax <= std::min(100 * first.settings.ifurmax, 700));
  FUZZ_CHECK(first.caldate[1].isValid() && first.caldate[2].isValid() && first.caldate[3].isValid());

  const std::string rewritten = Config_Rewritten(text, 1, Config::Record(1, static_cast<float>(first.comport), "COM"));
  FUZZ_CHECK(rewritten.size() % Config::kRecordLength == 0 && rewritten.size() >= 17 * 50);
  for (std::size_t at = 0; at < rewritten.size(); at += Config::kRecordLength)
    FUZZ_CHECK(rewritten.compare(at + 47, 3, "|\r\n") == 0);
  SharedState second;
  TrafficLog secondLog;
  Config again(second, &secondLog);
  FUZZ_CHECK(again.Config_Parse(rewritten));
  ExpectSame(first, second, firstLog, secondLog);
  const std::string twice =
      Config_Rewritten(rewritten, 1, Config::Record(1, static_cast<float>(first.comport), "COM"));
  if (twice != rewritten) {
    for (std::size_t at = 0; at < twice.size() || at < rewritten.size(); at += 50)
      if (twice.compare(at, 50, rewritten, at, 50) != 0)
        std::fprintf(stderr, "once:  %s\ntwice: %s\n", rewritten.substr(at, 48).c_str(), twice.substr(at, 48).c_str());
  }
  FUZZ_CHECK(twice == rewritten);
  return 0;
}
