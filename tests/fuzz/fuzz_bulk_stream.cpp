// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the bulk measurement's binary stream, as the exchange
// receives it after "** BULK" and converts it. Input: a flag byte (bit 0:
// firmware that sends the checksum word; bits 1-2: frequency index 1..3),
// then the bytes the bridge sends after the "** BULK" line: the range word,
// the 800 data words, the checksum word, and whatever follows (the line
// read after an abort or a free-coil overflow).
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "fuzz_link.h"
#include "link/bridge.h"
#include "link/bulk_decode.h"
#include "tests/support/bridge_access.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quirel;
  if (size < 1) return 0;
  const std::uint8_t flags = data[0];
  const std::string stream(reinterpret_cast<const char*>(data) + 1, size - 1);

  // The decoding steps alone, on every word of the input.
  for (std::size_t i = 0; i + 1 < stream.size(); i += 2) {
    const auto hi = static_cast<std::uint8_t>(stream[i]);
    const auto lo = static_cast<std::uint8_t>(stream[i + 1]);
    const int v = Bulk_Word(hi, lo);
    FUZZ_CHECK(v >= -32768 && v <= 32767);
    const BulkRange r = Bulk_Range(v);
    (void)Bulk_RangeText(r);
    (void)Bulk_RangeLogLine(r, v);
    (void)Bulk_ChecksumLogLine(hi, lo, Bulk_WordUnsigned(hi, lo));
  }

  fuzz::Harness h;
  h.link.Set_Connected(true);
  h.s.fwdate = (flags & 1) ? kBulkChecksumFwdate : kBulkChecksumFwdate - 1;
  h.s.ifreq = 1 + ((flags >> 1) & 3) % 3;
  h.log.Enable(true);
  bool sent = false;
  h.port.answer = [&](const std::string& cmd) {
    if (cmd != "K" || sent) return std::string();
    sent = true;
    return "** BULK\r\n" + stream;
  };
  h.port.Open(1);
  try {
    const Reply k = BridgeTestAccess::Make(h.link).MeasureBulk();
    if (k.bulk) {
      FUZZ_CHECK(std::isfinite(k.bulk->inPhase) && std::isfinite(k.bulk->outOfPhase));
      FUZZ_CHECK(k.bulk->range != 0);
    }
  } catch (const LinkError&) {
    // A stream that stops or a line that is not a reply: the program's
    // failure handling takes over, as for any lost link.
  }
  return 0;
}
