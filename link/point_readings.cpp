// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/point_readings.h"

#include <bit>
#include <cmath>
#include <iterator>

namespace quirel {

namespace {

// Codes 0x0000-0x7FFF: hundredths 0..32767; 0x8000-0xBFFF: tenths 0..16383;
// 0xC000-0xDFFF: whole units 0..8191; 0xE000: kept apart.
constexpr std::uint16_t kTenths = 0x8000;
constexpr std::uint16_t kUnits = 0xC000;

// Reading_Code checks each candidate with the same division Reading_Value uses, so an accepted
// code decodes to the same float.
float Decoded(std::uint32_t k, float scale) { return scale == 1.0f ? static_cast<float>(k) : static_cast<float>(k) / scale; }

}  // namespace

std::uint16_t Reading_Code(float v) {
  // NaN, infinities and any value with the sign bit set, including -0, never get a code.
  if (!std::isfinite(v) || std::signbit(v)) return kKeptApart;
  struct Form {
    float scale;
    std::uint32_t limit;
    std::uint16_t base;
  };
  // Finest form first: 400.0 needs 40000 hundredths, past 0x8000, so it takes tenths, 0x8000 +
  // 4000 = 0x8FA0; 2000.5 rounds to 2000 units, decodes to 2000 and is kept apart.
  static constexpr Form kForms[] = {{100.0f, 0x8000, 0}, {10.0f, 0x4000, kTenths}, {1.0f, 0x2000, kUnits}};
  for (const Form& f : kForms) {
    // The product is taken in double, and k is checked against the limit before the cast, so n
    // stays within 0..limit-1 and base + n stays within its form's range.
    const double k = std::nearbyint(static_cast<double>(v) * static_cast<double>(f.scale));
    if (k >= static_cast<double>(f.limit)) continue;
    const auto n = static_cast<std::uint32_t>(k);
    // The same float back, bit for bit, or not this form.
    if (std::bit_cast<std::uint32_t>(Decoded(n, f.scale)) == std::bit_cast<std::uint32_t>(v))
      return static_cast<std::uint16_t>(f.base + n);
  }
  return kKeptApart;
}

float Reading_Value(std::uint16_t code) {
  if (code < kTenths) return Decoded(code, 100.0f);
  if (code < kUnits) return Decoded(code - kTenths, 10.0f);
  if (code < kKeptApart) return Decoded(code - kUnits, 1.0f);
  return 0.0f;
}

ReadingColumns& ReadingColumns::operator=(const ReadingColumns& o) {
  if (this == &o) return *this;
  blocks_.clear();
  blocks_.reserve(o.blocks_.size());
  // Blocks are owned through unique_ptr, so each one is copied into a new block.
  for (const auto& b : o.blocks_) blocks_.push_back(std::make_unique<Block>(*b));
  apart_ = o.apart_;
  return *this;
}

void ReadingColumns::Set(std::size_t i, const PointReadings& r) {
  while (blocks_.size() <= i / kBlock) blocks_.push_back(std::make_unique<Block>());
  Block& b = *blocks_[i / kBlock];
  const std::size_t at = i % kBlock;
  b.susOut[at] = r.susOut;
  // This order must match the order in which Get rebuilds PointReadings.
  const std::array<float, kCoded> unit{r.heatVolts, r.heatAmps, r.heatPower, r.heatLevel, r.water};
  for (int c = 0; c < kCoded; ++c) {
    const std::uint16_t code = Reading_Code(unit[static_cast<std::size_t>(c)]);
    b.code[static_cast<std::size_t>(c)][at] = code;
    // A coded value drops any earlier kept-apart entry for the same point and column, which Get
    // could no longer reach but keptApart would still count.
    if (code == kKeptApart)
      apart_[Key(i, c)] = unit[static_cast<std::size_t>(c)];
    else if (!apart_.empty())
      apart_.erase(Key(i, c));
  }
}

PointReadings ReadingColumns::Get(std::size_t i) const {
  if (i / kBlock >= blocks_.size()) return {};
  const Block& b = *blocks_[i / kBlock];
  const std::size_t at = i % kBlock;
  std::array<float, kCoded> unit{};
  for (int c = 0; c < kCoded; ++c) {
    const std::uint16_t code = b.code[static_cast<std::size_t>(c)][at];
    if (code == kKeptApart) {
      const auto it = apart_.find(Key(i, c));
      unit[static_cast<std::size_t>(c)] = it == apart_.end() ? 0.0f : it->second;
    } else {
      unit[static_cast<std::size_t>(c)] = Reading_Value(code);
    }
  }
  return {b.susOut[at], unit[0], unit[1], unit[2], unit[3], unit[4]};
}

void ReadingColumns::Truncate(std::size_t n) {
  if (n == 0) {
    blocks_.clear();
    blocks_.shrink_to_fit();
    apart_.clear();
    return;
  }
  // Keeps ceil(n / 1024) blocks: for n = 1500 that is two, and slots 476..1023 of the second are
  // zeroed below.
  if (blocks_.size() > (n + kBlock - 1) / kBlock) blocks_.resize((n + kBlock - 1) / kBlock);
  // What is left of the last block past n reads as zeros again.
  if (!blocks_.empty() && n % kBlock != 0 && n / kBlock < blocks_.size()) {
    Block& b = *blocks_[n / kBlock];
    for (std::size_t at = n % kBlock; at < kBlock; ++at) {
      b.susOut[at] = 0;
      for (auto& col : b.code) col[at] = 0;
    }
  }
  // Keys are i * 5 + column, so keys from n * 5 on belong to points n and later.
  for (auto it = apart_.begin(); it != apart_.end();)
    it = it->first >= n * kCoded ? apart_.erase(it) : std::next(it);
}

}  // namespace quirel
