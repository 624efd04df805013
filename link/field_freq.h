// SPDX-License-Identifier: GPL-3.0-or-later
// Field intensity and operating frequency of the bridge, confirmed from its
// replies; status panels 4 and 5 follow them.
#pragma once

#include <string>

namespace quirel {

class Bridge;
class Link;
struct Reply;

// Sets the field (A/m); returns the field the bridge confirms, or 0 when the
// link is off-line, and keeps it as the field in force (ifield). Raises
// LinkError 778 when the bridge refuses or confirms an implausible value;
// the field in force then stays as it was.
int SetField(Bridge& bridge, int field);
// Sets the frequency index 1..3 and returns the bridge's reply (empty when
// off-line). A frequency the bridge took without an error reply becomes the
// one in force (ifreq).
Reply SetFreq(Bridge& bridge, int index);

// Characters start..start+len-1 (counted from 1) of a reply; whatever of
// them lies beyond the end of the reply is simply missing, so a short reply
// yields a short or empty text instead of an error.
inline std::string Reply_Mid(const std::string& s, std::size_t start, std::size_t len) {
  if (start < 1 || start > s.size()) return {};
  return s.substr(start - 1, len);
}

}  // namespace quirel
