// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target: Quirel.ports, the table of serial devices. Input: the file's
// bytes. Every port has a device that is a path of text or none; every line
// the table ignores is named in a problem the operator can read.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "platform/port_table.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quirel::platform::PortTable;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> problems;
  const PortTable table = PortTable::Parse(text, &problems);
  for (int com = -1; com <= 257; ++com) {
    const std::string dev = table.Device(com);
    FUZZ_CHECK(dev.empty() || dev.front() == '/');
    FUZZ_CHECK(quirel::fuzz::PlainText(dev));
    if (com < 1) FUZZ_CHECK(dev.empty());
  }
  for (const std::string& p : problems) {
    FUZZ_CHECK(p.rfind(PortTable::kFileName, 0) == 0);
    FUZZ_CHECK(quirel::fuzz::PlainText(p));
  }
  return 0;
}
