// SPDX-License-Identifier: GPL-3.0-or-later
// The bulk measurement's binary sample stream, decoded without any port:
// words, the range word, the checksum, progress and the status texts.
// BulkCurve (the waiting and the port) calls these.
//
// Stream after the "** BULK" line: 16-bit words, high byte first. Word 0
// is the range word, words 1..800 the data (odd words to chana, even words
// to chanb), then, with newer firmware, a checksum word.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quirel {

inline constexpr int kBulkSearchOrOverflow = 32767;  // range word: still searching; data word: overflow
inline constexpr int kBulkAbort = -32768;             // the bridge aborted; an error line follows
inline constexpr int kBulkDataWords = 800;
inline constexpr long kBulkChecksumFwdate = 732408;   // firmware from this date code sends a checksum

// Value of a word from its two bytes, two's complement.
int Bulk_Word(std::uint8_t high, std::uint8_t low);
// The same bytes read as an unsigned number (the checksum word).
unsigned Bulk_WordUnsigned(std::uint8_t high, std::uint8_t low);

// The range word v decoded: ipa = floor(v / 4), iran = 3 ipa + 6 - v,
// irans = 2 v + 6 - 9 ipa (12 - v when ipa = 2).
struct BulkRange {
  int ipa = 0;
  int iran = 0;
  int irans = 0;
};
BulkRange Bulk_Range(int v);
// Whether v is a range word the bridge sends: ipa 0..2 (Pa = 1, 10 or 100,
// the three characters of the range text), so iran 1..6. Any other word in
// its place is a garbled stream, whose scale would be meaningless (beyond
// the 32-bit float range for most of them).
bool Bulk_RangeWord(int v);

// Counts-to-units factor of a range: 10^(iran - 6) / 32768.
float Bulk_RangeFactor(int iran);

bool Bulk_HasChecksum(long fwdate);

// Stores data word number counter (1..800) of a stream into the 1-based
// channel vectors (size >= 401): odd counters to chana, even to chanb.
void Bulk_Store(int counter, int value, std::vector<float>& chana, std::vector<float>& chanb);

// Sum of the 800 data values reduced to 0..65535, as the bridge computes
// its checksum word (the low 16 bits of the sum). Channels of 400 values
// each (pass std::span(chana).subspan(1, 400) for a 1-based vector).
unsigned Bulk_Checksum(std::span<const float> chana, std::span<const float> chanb);
bool Bulk_ChecksumMatches(unsigned computed, std::uint8_t high, std::uint8_t low);

// Progress in percent after counter data words: 5 * floor(counter / 40),
// limited to 0..100.
int Bulk_Progress(int counter);

// Status-bar texts while the stream arrives.
std::string Bulk_PhaseText(int p, bool bulkmode);  // panel 2, phase of the holder sequence
std::string Bulk_ProgressText(int p);              // panel 3, "Transferred  nn%"
std::string Bulk_RangeText(const BulkRange& r);    // panel 2, "Range  4   Pa =  10"
inline constexpr std::string_view kBulkSearchingText = "-> SEARCHING FOR RANGE";
inline constexpr std::string_view kBulkReceiveErrorText = "## ERROR IN RECEIVING DATA";
inline constexpr std::string_view kBulkOverflowFreeCoilText = "## OVERFLOW FREE COIL";
inline constexpr std::string_view kBulkChecksumErrorText = "## CHECKSUM ERR in BulkCurve";
inline constexpr std::string_view kBulkRangeErrorText = "## RANGE WORD ERR in BulkCurve";

// Traffic-log lines.
std::string Bulk_RangeLogLine(const BulkRange& r, int v);  // "ipa= 1 iran= 4 irans= 7 igain= 5 "
std::string Bulk_ChecksumLogLine(std::uint8_t high, std::uint8_t low, unsigned computed);

// An overflow (or a range search) before the specimen enters the coil in
// a sensitive range ends the measurement instead of restarting it:
// range 2, or range 3 at frequency index 2 or 3, while p < 25.
bool Bulk_FreeCoilOverflow(int iran, int ifreq, int p);

// text right-aligned in n characters: padded on the left with spaces, or
// cut to its rightmost n characters.
std::string Pad_Left(std::string_view text, std::size_t n);
std::string Pad_Left(long value, std::size_t n);

}  // namespace quirel
