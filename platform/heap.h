// SPDX-License-Identifier: GPL-3.0-or-later
// How the C library's allocator gives memory back to the system.
#pragma once

#include <string>

namespace quirel::platform {

// Makes every block of at least 128 KB a mapping of its own, returned to the
// system when freed, and the heap's free top returned beyond 128 KB. The
// allocator otherwise raises that limit to the largest block freed so far
// (up to 32 MB), after which large temporaries (a redraw's arrays, a grown
// table) come from the heap and stay resident after they are freed.
// Call once at start-up, before anything large is allocated. False, with
// the reason in *error, when the allocator refused a setting.
bool Heap_ReturnLargeBlocks(std::string* error = nullptr);

// Gives the system back the whole pages of the heap's free blocks, inside
// the heap as well as at its top: a long run's large temporaries (a data
// block's packing) are freed between blocks that stay, where the
// allocator would keep their pages resident.
void Heap_ReturnFree();

}  // namespace quirel::platform
