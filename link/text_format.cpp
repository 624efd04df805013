// SPDX-License-Identifier: GPL-3.0-or-later
#include "link/text_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <QString>

namespace quirel {

namespace {

// Counts the '0' or '#' characters that directly follow the first point and stops at any other
// character: "0.00" gives 2, "0" gives 0, "0.0#x0" gives 3.
int DecimalsOf(std::string_view pattern) {
  const auto dot = pattern.find('.');
  if (dot == std::string_view::npos) return 0;
  int n = 0;
  for (std::size_t i = dot + 1; i < pattern.size() && (pattern[i] == '0' || pattern[i] == '#'); ++i) ++n;
  return n;
}

}  // namespace

std::string Format_Dot(double value, std::string_view pattern) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Inf" : "Inf";
  const int decimals = DecimalsOf(pattern);
  const bool negative = std::signbit(value);
  // The exact binary value printed with many digits; rounding half away from
  // zero then needs only the first dropped digit.
  // to_chars, unlike printf, ignores the C locale's decimal separator.
  char buf[400];
  // Forty fixed fraction digits of the magnitude, so the digit at index decimals exists for any
  // pattern of up to 40 decimals; the sign is handled apart.
  const auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed, 40);
  std::string digits(buf, res.ptr);
  const auto dot = digits.find('.');
  std::string intpart = digits.substr(0, dot);
  std::string frac = digits.substr(dot + 1);
  // Only the first dropped digit decides: 2.5 with "0" has frac "5000…", so it rounds up to 3.
  const bool roundUp = frac[static_cast<std::size_t>(decimals)] >= '5';
  // Integer and kept fraction digits are joined into one string, so a carry runs from the fraction
  // into the integer part unchanged.
  std::string kept = intpart + frac.substr(0, static_cast<std::size_t>(decimals));
  if (roundUp) {
    int i = static_cast<int>(kept.size()) - 1;
    for (; i >= 0; --i) {
      if (kept[static_cast<std::size_t>(i)] == '9') {
        kept[static_cast<std::size_t>(i)] = '0';
      } else {
        ++kept[static_cast<std::size_t>(i)];
        break;
      }
    }
    // A carry past the first digit adds a leading 1: 9.96 with "0.0" keeps "99", which becomes
    // "00", then "100", printed as "10.0".
    if (i < 0) kept.insert(kept.begin(), '1');
  }
  // The last decimals characters of kept are split off again as the fraction.
  std::string out = kept.substr(0, kept.size() - static_cast<std::size_t>(decimals));
  if (decimals > 0) out += "." + kept.substr(kept.size() - static_cast<std::size_t>(decimals));
  // Checked on the rounded digits, so -0.004 with "0.00" keeps "000" and prints "0.00" without a
  // minus.
  const bool allZero = kept.find_first_not_of('0') == std::string::npos;
  if (negative && !allZero) out.insert(out.begin(), '-');
  return out;
}

std::string Shortest(float value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Inf" : "Inf";
  // Both +0 and -0 compare equal to zero and print as "0".
  if (value == 0.0f) return "0";
  char buf[64];
  // Scientific to_chars without a precision gives the shortest digits that read back as the same
  // float, for example "1.25e+00".
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  const auto epos = sci.find('e');
  std::string mant = sci.substr(0, epos);
  const int exp = std::atoi(sci.c_str() + epos + 1);
  bool neg = false;
  if (!mant.empty() && mant[0] == '-') {
    neg = true;
    mant.erase(0, 1);
  }
  std::string digits;
  for (char c : mant)
    if (c != '.') digits += c;
  std::string out;
  // Exponents -5 to 7 print in fixed form: 0.0001 is "1e-04", giving "0." + "000" + "1"; 700 is
  // "7e+02", so digits "7" gets two zeros.
  if (exp >= -5 && exp < 8) {
    if (exp < 0) {
      out = "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
    } else if (static_cast<int>(digits.size()) <= exp + 1) {
      out = digits + std::string(static_cast<std::size_t>(exp + 1) - digits.size(), '0');
    } else {
      // More digits than the integer part needs: 1.25 has digits "125" and exponent 0, giving "1"
      // + "." + "25".
      out = digits.substr(0, static_cast<std::size_t>(exp + 1)) + "." + digits.substr(static_cast<std::size_t>(exp + 1));
    }
  } else {
    out = digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    char e[16];
    // Float exponents stay within two digits, so %02d gives "E-07" for 1e-7 and "E+09" for 2.5e9.
    std::snprintf(e, sizeof e, "E%c%02d", exp < 0 ? '-' : '+', std::abs(exp));
    out += e;
  }
  return neg ? "-" + out : out;
}

namespace {

// Length of the leading number of s (after any leading spaces already skipped).
std::size_t NumberLength(std::string_view s) {
  std::size_t i = 0;
  // At most one sign is taken; digits before and after the point are counted together.
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  }
  // A sign or point without any digit, such as "+" or "-.", is no number.
  if (digits == 0) return 0;
  // An exponent counts only when at least one digit follows its optional sign: "12e" gives length
  // 2, "1e+" gives 1, "3.5e2x" gives 5.
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      i = j;
    }
  }
  return i;
}

double ToDouble(std::string_view s) {
  std::string tmp(s);
  // from_chars does not accept a leading '+', so it is removed first.
  if (!tmp.empty() && tmp[0] == '+') tmp.erase(0, 1);
  double v = 0;
  const auto res = std::from_chars(tmp.data(), tmp.data() + tmp.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // Too large: infinity with its sign (range checks then refuse it); too
    // small: zero.
    const bool neg = !tmp.empty() && tmp[0] == '-';
    const auto e = tmp.find_first_of("eE");
    // A minus after the exponent mark means an underflow: "1e-999" gives 0, "-1e999" gives
    // -HUGE_VAL.
    const bool tiny = e != std::string::npos && tmp.find('-', e) != std::string::npos;
    v = tiny ? 0.0 : (neg ? -HUGE_VAL : HUGE_VAL);
  }
  return v;
}

}  // namespace

// Text after the number is ignored: "  12abc" gives 12, "abc" gives 0.
double Val(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  const auto rest = text.substr(i);
  const auto n = NumberLength(rest);
  return n == 0 ? 0.0 : ToDouble(rest.substr(0, n));
}

bool ParseNumber(std::string_view text, double* out) {
  const std::string t = Trim(text);
  const auto n = NumberLength(t);
  // The number must cover the whole trimmed text: " 12 " passes, "12x" and "" fail.
  if (n == 0 || n != t.size()) return false;
  *out = ToDouble(t);
  // An overflowing text such as "1e999" returns false, though *out has already been set to
  // infinity.
  return std::isfinite(*out);
}

// nearbyint rounds in the current rounding mode, which by default sends halves to the even
// neighbour: 2.5 gives 2 and 3.5 gives 4.
long RoundHalfEven(double value) { return std::lrint(std::nearbyint(value)); }

// Only spaces and tabs are trimmed; a text of nothing else gives an empty string.
std::string Trim(std::string_view text) {
  const auto b = text.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  const auto e = text.find_last_not_of(" \t");
  return std::string(text.substr(b, e - b + 1));
}

std::string Upper_Text(std::string_view text) {
  // QString::toUpper follows Unicode case rules and ignores the locale; the result is encoded back
  // to UTF-8.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUpper().toStdString();
}

std::string PadRight(std::string_view text, std::size_t width) {
  // Width counts bytes, not characters: a longer text is cut at width bytes, then a shorter one is
  // padded with spaces.
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

}  // namespace quirel
