#pragma once

#include <cstddef>

namespace platform {

// Faults in the whole pages of [begin, begin + bytes) for writing in one
// call. On the machines this program is measured on, the first touch of a
// page costs about 15 microseconds when taken one page at a time, and about
// half of that in a batch. Only a hint: a kernel without the call (before
// Linux 5.14) leaves the pages to be faulted in as they are touched.
void prefault(void* begin, size_t bytes);

}  // namespace platform
