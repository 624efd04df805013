// SPDX-License-Identifier: GPL-3.0-or-later
// The readings a run keeps with each point besides its record: the
// out-of-phase susceptibility and the temperature unit's heater and water
// readings when the point was stored. The point table shows them; nothing
// else of a point holds them.
//
// A nine-hour run keeps up to a hundred thousand of them, so the unit's
// readings are packed: the unit reports them with two decimals at most and
// small, so most are a 16-bit code (hundredths, tenths or whole units) that
// gives back the very same float. A reading no code gives back exactly (a
// negative one, a large one, a sign of zero, not a number) is kept as it
// is, apart. Reading a point never written gives zeros.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace quirel {

struct PointReadings {
  float susOut = 0;     // out-of-phase susceptibility x 1e6
  float heatVolts = 0;  // the heater's volts
  float heatAmps = 0;   // ... amps
  float heatPower = 0;  // ... power value as the unit reports it
  float heatLevel = 0;  // ... level as the unit reports it
  float water = 0;      // cooling-water flow, l/min
  bool operator==(const PointReadings&) const = default;
};

// A unit reading's 16-bit code; kKeptApart when no code gives it back
// exactly (bit for bit).
std::uint16_t Reading_Code(float v);
float Reading_Value(std::uint16_t code);
inline constexpr std::uint16_t kKeptApart = 0xE000;

// The readings of points 0..size()-1, in blocks of 1024 points (14 bytes a
// point).
class ReadingColumns {
 public:
  static constexpr std::size_t kBlock = 1024;
  static constexpr int kCoded = 5;  // the unit's readings

  ReadingColumns() = default;
  ReadingColumns(const ReadingColumns& o) { *this = o; }
  ReadingColumns& operator=(const ReadingColumns& o);
  ReadingColumns(ReadingColumns&&) noexcept = default;
  ReadingColumns& operator=(ReadingColumns&&) noexcept = default;

  void Set(std::size_t i, const PointReadings& r);
  PointReadings Get(std::size_t i) const;
  // Forgets the readings of points from n on.
  void Truncate(std::size_t n);
  void clear() { Truncate(0); }
  // Readings kept apart (for the tests and the memory figures).
  std::size_t keptApart() const { return apart_.size(); }

 private:
  struct Block {
    std::array<float, kBlock> susOut{};
    std::array<std::array<std::uint16_t, kBlock>, kCoded> code{};
  };
  static std::size_t Key(std::size_t i, int column) { return i * kCoded + static_cast<std::size_t>(column); }
  std::vector<std::unique_ptr<Block>> blocks_;
  std::unordered_map<std::size_t, float> apart_;
};

}  // namespace quirel
