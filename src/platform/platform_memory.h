// Memory questions and hints for the operating system. The hints change
// speed only: where a system has no such call they do nothing.
#pragma once

#include <cstddef>
#include <cstdint>

// Installed physical memory in bytes; 0 when unknown.
uint64_t platform_physical_memory(void);
size_t platform_page_size(void);

// True when platform_populate_pages has an effect here.
bool platform_can_populate(void);
// Has the system back every whole page inside [p, p + n) at once, instead
// of one fault per page on first write.
void platform_populate_pages(void* p, size_t n);
// Asks for huge pages behind [p, p + n) (whole pages inside it).
void platform_advise_huge_pages(void* p, size_t n);
// `bytes` (at least 2 MB) in whole 2 MB pages, aligned to one and advised as
// huge pages, released with free(): *out, null when memory runs out. False
// where the system takes no such advice (the caller allocates as usual).
bool platform_alloc_huge_pages(size_t bytes, void** out);

// The C library's heap: `hold` true keeps large blocks in the heap and its
// freed top in the process (for a block about to be reused at once); false
// returns to mapping blocks from 32 MB up on their own and giving back free
// memory above 64 MB at the top. No effect outside glibc.
bool platform_heap_tunable(void);
void platform_heap_hold_large(bool hold);
// Gives freed heap memory back to the system.
void platform_heap_trim(void);
