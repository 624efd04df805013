// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: Fpath.sav, the file that names the data folder. Input: the
// file's bytes. The folder named is one line of text without surrounding
// blanks.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "link/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string folder = quirel::DataPath_Parse(text);
  FUZZ_CHECK(folder.size() <= text.size());
  // A folder name with a control character (a zero byte above all, which
  // ends the name the system sees) names no folder.
  FUZZ_CHECK(quirel::fuzz::PlainText(folder));
  if (!folder.empty()) {
    FUZZ_CHECK(folder.front() != ' ' && folder.front() != '\t');
    FUZZ_CHECK(folder.back() != ' ' && folder.back() != '\t');
  }
  return 0;
}
