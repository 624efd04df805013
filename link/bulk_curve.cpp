#include "link/exchange.h"

namespace quirel {

// Placeholder until the stream decoding lands: no valid result.
void Link::BulkCurve() {
  s_.iran = 0;
  s_.errflag = true;
}

void Link::BulkConvert() {}

}  // namespace quirel
