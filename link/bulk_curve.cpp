// SPDX-License-Identifier: GPL-3.0-or-later
// The bulk measurement's receiving side: waits for the words of the binary
// stream that follows "** BULK", shows the progress, and turns the two
// channels into in-phase and out-of-phase susceptibility.
#include <algorithm>
#include <cmath>
#include <span>

#include "link/bulk_decode.h"
#include "link/exchange.h"
#include "link/fits.h"

namespace quirel {

namespace {

enum class WordRead { Ok, Stopped };

}  // namespace

bool Link::BulkCurve() {
  bulk_ = BulkStream{};
  bulk_.chana.assign(kBulkSamples + 1, 0.0f);
  bulk_.chanb.assign(kBulkSamples + 1, 0.0f);
  LogLine("Start BulkCurve");

  float lastWord = clock_.Timer();
  std::uint8_t hi = 0;
  std::uint8_t lo = 0;
  // "Searching for range" waits for the bridge's first bytes, so that a
  // bridge that sends nothing is not shown as searching.
  bool searchPending = true;
  // Waits for the next two bytes; more than 15 s of silence since the
  // previous word loses the link.
  auto readWord = [&]() -> WordRead {
    if (searchPending) {
      const int r = WaitFor(lastWord, 15.0f, [this] { return port_.InBufferCount() >= 1; });
      if (r == 0) return WordRead::Stopped;
      if (r > 0) {
        Panel(2, std::string(kBulkSearchingText));
        searchPending = false;
      }
    }
    // A word already received is taken at once, as the wait would at its
    // first look (cancel first, then the bytes): most of the stream's
    // 801 words are there before they are read, and setting up a wait for
    // each cost more than decoding it.
    if (Cancelled() || port_.InBufferCount() < 2) {
      const int r = WaitFor(lastWord, 15.0f, [this] { return port_.InBufferCount() >= 2; });
      if (r == 0) return WordRead::Stopped;
      if (r < 0) {
        last_.restext = std::string(kBulkReceiveErrorText);
        throw LinkError(kErrNoReply, last_.restext);
      }
    }
    const std::string b = port_.Input(2);
    hi = static_cast<std::uint8_t>(b[0]);
    lo = static_cast<std::uint8_t>(b[1]);
    lastWord = clock_.Timer();
    return WordRead::Ok;
  };

  auto abortExit = [&] {
    const std::string line = Get_Reply(3.0f);
    ui_.SetLed(Led::Red);
    Panel(3, line);
    Mon(line);
    LogLine(line + " in BulkCurve");
  };

  // A range word the bridge never sends: the stream is received to its end
  // (so that no word of it stays on the line), then refused.
  bool badRange = false;
  bool restart = true;
  // The progress outlives a restart: an overflow in the specimen block
  // followed by a range search is not a free-coil overflow.
  int p = 0;
  while (restart) {
    restart = false;
    int counter = 0;
    for (int word = 0; word <= kBulkDataWords; ++word) {
      if (readWord() == WordRead::Stopped) return false;
      const int v = Bulk_Word(hi, lo);
      if (v == kBulkAbort) {
        abortExit();
        return true;
      }
      if (v == kBulkSearchOrOverflow) {
        if (Bulk_FreeCoilOverflow(bulk_.range, s_.ifreq, p)) {
          bulk_.range = 0;
          Send_Cmd(std::string(1, '\x1b'));
          Get_Reply(3.0f);
          const std::string text(kBulkOverflowFreeCoilText);
          ui_.SetLed(Led::Red);
          Panel(3, text);
          Mon(text);
          LogLine(text + " in BulkCurve");
          return false;
        }
        bulk_.twoStep = true;
        restart = true;
        // The specimen has just entered: the bridge searches a coarser range.
        if (p == 25) searchPending = true;
        break;
      }
      if (word == 0) {
        badRange = !Bulk_RangeWord(v);
        if (badRange) {
          bulk_.range = 0;
          LogLine("igain=" + TrafficLog::Num(v));
          continue;
        }
        const BulkRange r = Bulk_Range(v);
        bulk_.range = r.iran;
        bulk_.rangeSearch = r.irans;
        Panel(2, Bulk_RangeText(r));
        LogLine(Bulk_RangeLogLine(r, v));
        continue;
      }
      ++counter;
      Bulk_Store(counter, v, bulk_.chana, bulk_.chanb);
      const int np = Bulk_Progress(counter);
      if (np != p && np != 0) {
        Panel(3, Bulk_ProgressText(np));
        Panel(2, Bulk_PhaseText(np, bulk_.twoStep));
      }
      p = np;
    }
  }

  Wait_Time(0.5f);
  if (Cancelled()) return false;
  if (Bulk_HasChecksum(s_.fwdate)) {
    if (readWord() == WordRead::Stopped) return false;
    const unsigned sum = Bulk_Checksum(std::span<const float>(bulk_.chana).subspan(1, kBulkSamples),
                                       std::span<const float>(bulk_.chanb).subspan(1, kBulkSamples));
    LogLine("End BulkCurve");
    LogLine(Bulk_ChecksumLogLine(hi, lo, sum));
    LogLine("");
    if (!Bulk_ChecksumMatches(sum, hi, lo)) {
      ui_.SetLed(Led::Red);
      Panel(3, std::string(kBulkReceiveErrorText));
      Mon(TimeNow() + " " + std::string(kBulkChecksumErrorText));
      LogLine(std::string(kBulkChecksumErrorText));
      return true;
    }
  }
  if (badRange) {
    ui_.SetLed(Led::Red);
    Panel(3, std::string(kBulkReceiveErrorText));
    Mon(TimeNow() + " " + std::string(kBulkRangeErrorText));
    LogLine(std::string(kBulkRangeErrorText));
    return true;
  }
  bulk_.rangeFactor = Bulk_RangeFactor(bulk_.range);
  return false;
}

std::optional<BulkReading> Link::BulkConvert() {
  if (Cancelled() || bulk_.range == 0) return std::nullopt;
  const auto f = static_cast<std::size_t>(std::clamp(s_.ifreq, 1, 3));
  // The result refers to the default field of the frequency.
  const float field = s_.ifield > 0 ? static_cast<float>(s_.ifield) : static_cast<float>(s_.fielddef[f]);
  const float scale = bulk_.rangeFactor * s_.gainb[f] * static_cast<float>(s_.fielddef[f]) / field;
  const auto a = std::span<const float>(bulk_.chana).subspan(1, kBulkSamples);
  const auto b = std::span<const float>(bulk_.chanb).subspan(1, kBulkSamples);
  const StepFit fa = bulk_.twoStep ? Fit_Two(a) : Fit_Three(a);
  const StepFit fb = bulk_.twoStep ? Fit_Two(b) : Fit_Three(b);
  BulkReading r;
  r.inPhase = scale * static_cast<float>(fa.a);
  r.outOfPhase = scale * static_cast<float>(fb.a);
  r.range = bulk_.range;
  r.rangeSearch = bulk_.rangeSearch;
  r.twoStep = bulk_.twoStep;
  return r;
}

}  // namespace quirel
