// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/bulk_decode.h"

#include <algorithm>
#include <cmath>

#include "link/text_format.h"
#include "link/traffic_log.h"

namespace quirel {

// With the high bit set, this gives the two's complement value: bytes 0x80 0x00 give -32768
// (kBulkAbort), and 0x7F 0xFF give 32767.
int Bulk_Word(std::uint8_t high, std::uint8_t low) {
  if (high < 128) return high * 256 + low;
  return (high - 128) * 256 + low - 32768;
}

// Yields 0..65535, the form the bridge's checksum word is compared in.
unsigned Bulk_WordUnsigned(std::uint8_t high, std::uint8_t low) { return static_cast<unsigned>(high) * 256u + low; }

BulkRange Bulk_Range(int v) {
  BulkRange r;
  // Rounded towards minus infinity, also for negative codes.
  r.ipa = v >= 0 ? v / 4 : -((-v + 3) / 4);
  r.iran = 3 * r.ipa + 6 - v;
  r.irans = r.ipa == 2 ? 12 - v : 2 * v + 6 - 9 * r.ipa;
  return r;
}

bool Bulk_RangeWord(int v) { return v >= 0 && v <= 11; }

// Range 6 gives 1/32768 per count; range 4 gives 0.01/32768.
float Bulk_RangeFactor(int iran) { return static_cast<float>(std::pow(10.0, iran - 6) / 32768.0); }

bool Bulk_HasChecksum(long fwdate) { return fwdate >= kBulkChecksumFwdate; }

// Counter 1 goes to chana[1], 2 to chanb[1], and 800 to chanb[400]. Index 0 of each vector stays
// unused.
void Bulk_Store(int counter, int value, std::vector<float>& chana, std::vector<float>& chanb) {
  const auto v = static_cast<float>(value);
  if (counter % 2 == 1) {
    chana[static_cast<std::size_t>((counter + 1) / 2)] = v;
  } else {
    chanb[static_cast<std::size_t>(counter / 2)] = v;
  }
}

unsigned Bulk_Checksum(std::span<const float> chana, std::span<const float> chanb) {
  long sum = 0;
  for (float v : chana) sum += std::lround(v);
  for (float v : chanb) sum += std::lround(v);
  // The bridge sends the low 16 bits of the sum: a negative sum reduces to
  // 65536 + its remainder, never to a negative number.
  long m = sum % 65536;
  if (m < 0) m += 65536;
  return static_cast<unsigned>(m);
}

bool Bulk_ChecksumMatches(unsigned computed, std::uint8_t high, std::uint8_t low) {
  return computed == Bulk_WordUnsigned(high, low);
}

// Integer division steps the percentage in fives: counter 39 gives 0, 40 gives 5, and 800 gives
// 100.
int Bulk_Progress(int counter) { return std::clamp(5 * (std::max(counter, 0) * 20 / kBulkDataWords), 0, 100); }

// In bulkmode the specimen is measured first and then the free coil. Otherwise the free coil comes
// first, the specimen goes in at 25 and out at 75.
std::string Bulk_PhaseText(int p, bool bulkmode) {
  if (bulkmode) {
    if (p < 50) return "-> MEASURING SPECIMEN";
    if (p == 50) return "-> SPECIMEN OUT";
    return "-> MEASURING FREE COIL";
  }
  if (p < 25) return "-> MEASURING FREE COIL";
  if (p == 25) return "-> SPECIMEN IN";
  if (p < 75) return "-> MEASURING SPECIMEN";
  if (p == 75) return "-> SPECIMEN OUT";
  return "-> MEASURING FREE COIL";
}

std::string Bulk_ProgressText(int p) { return "Transferred  " + Pad_Left(p, 3) + "%"; }

std::string Bulk_RangeText(const BulkRange& r) {
  // Pa is 10^ipa, so ipa 0..2 fits the three characters.
  return "Range " + Pad_Left(r.iran, 2) + "   Pa = " + Pad_Left(Shortest(static_cast<float>(std::pow(10.0, r.ipa))), 3);
}

std::string Bulk_RangeLogLine(const BulkRange& r, int v) {
  return "ipa=" + TrafficLog::Num(r.ipa) + "iran=" + TrafficLog::Num(r.iran) + "irans=" + TrafficLog::Num(r.irans) +
         "igain=" + TrafficLog::Num(v);
}

std::string Bulk_ChecksumLogLine(std::uint8_t high, std::uint8_t low, unsigned computed) {
  return "iw=" + TrafficLog::Num(Bulk_Word(high, low)) + " iwlong=" + TrafficLog::Num(Bulk_WordUnsigned(high, low)) +
         " chsum=" + TrafficLog::Num(computed);
}

// p below 25 means the first free-coil block is still running.
bool Bulk_FreeCoilOverflow(int iran, int ifreq, int p) {
  return (iran == 2 || (iran == 3 && (ifreq == 2 || ifreq == 3))) && p < 25;
}

// Cutting keeps the rightmost characters: "1234" in 3 becomes "234".
std::string Pad_Left(std::string_view text, std::size_t n) {
  if (text.size() >= n) return std::string(text.substr(text.size() - n));
  return std::string(n - text.size(), ' ') + std::string(text);
}

std::string Pad_Left(long value, std::size_t n) { return Pad_Left(std::to_string(value), n); }

}  // namespace quirel
