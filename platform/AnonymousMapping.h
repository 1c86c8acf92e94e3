// Memory that is a mapping of its own: zero pages from the system, given
// back whole when unmapped (the heap keeps freed blocks), and pages within
// it can be handed back early (see PixelBlock).
#pragma once

#include <cstddef>

namespace anonymous_mapping {

// At least bytes of zeroed memory, its length rounded up to whole pages, or
// to 2 MiB steps advised for transparent huge pages when hugePages is set.
// Null when the system has no such mappings or refuses; length is then 0.
void* map(std::size_t bytes, bool hugePages, std::size_t& length);
void unmap(void* memory, std::size_t length); // null is ignored

std::size_t pageSize();

} // namespace anonymous_mapping
