// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: the bridge's and the temperature unit's replies, as the
// initialisation and a point read them. Input: a flag byte (see
// Run_Scenario), then the answers to the commands in the order they are
// sent, each ended by kAnswerEnd (an answer may be empty, several lines, or
// a line without its end). Every reply parser also reads every answer alone.
#include <cstddef>
#include <cstdint>

#include "replies_scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quirel;
  if (size < 1) return 0;
  const std::uint8_t flags = data[0];
  const std::vector<std::string> answers =
      fuzz::SplitAnswers(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  for (const std::string& a : answers) fuzz::ParseEveryWay(a);
  fuzz::Harness h;
  std::size_t next = 0;
  h.port.answer = [&](const std::string&) { return next < answers.size() ? answers[next++] : std::string(); };
  fuzz::Run_Scenario(h, flags);
  return 0;
}
