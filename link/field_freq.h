// Field intensity and operating frequency of the bridge, confirmed from its
// replies; status panels 4 and 5 follow them.
#pragma once

namespace quirel {

class Link;

// Sets the field (A/m); returns the field the bridge confirms, or 0 when the
// link is off-line. Raises LinkError 778 when the bridge refuses or confirms
// an implausible value.
int SetField(Link& link, int field);
// Sets the frequency index 1..3. The caller sets ifreq to the same index.
void SetFreq(Link& link, int index);

}  // namespace quirel
