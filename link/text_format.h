// SPDX-License-Identifier: GPL-3.0-or-later
// Number and text helpers shared by every subsystem: they fix how numbers
// appear in files, on the wire and on screen, whatever the system locale.
#pragma once

#include <string>
#include <string_view>

namespace quirel {

// Formats value with a display pattern "0", "0.0", "0.00", "0.000", ...
// (digits after the point = zeros after the point), rounding halves away
// from zero, always with a point as decimal separator. Negative zero and
// values that round to zero print without a sign.
std::string Format_Dot(double value, std::string_view pattern);

// Shortest decimal text that reads back as the same 32-bit float:
// 700, 1.25, -192, 0.0001; very large or small magnitudes as 1E-07, 2.5E+09.
std::string Shortest(float value);

// The leading number of a text, as the configuration and replies are read:
// leading spaces skipped, optional sign, digits, optional fraction and
// exponent. A text without a leading number gives 0.
double Val(std::string_view text);

// True when the whole text (spaces trimmed) is a number; the value in *out.
bool ParseNumber(std::string_view text, double* out);

// Rounds to the nearest integer, halves to the even neighbour.
long RoundHalfEven(double value);

std::string Trim(std::string_view text);

// UTF-8 text in capitals, letter by letter ("Kühl-Ofen" -> "KÜHL-OFEN"),
// whatever the system locale.
std::string Upper_Text(std::string_view text);

// Left-aligns text in width characters: padded with spaces or cut.
std::string PadRight(std::string_view text, std::size_t width);

}  // namespace quirel
