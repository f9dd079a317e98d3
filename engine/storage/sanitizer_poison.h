#pragma once
// Marks memory the engine keeps for later use as off limits to the address
// sanitizer (free nodes, free page buffers), so that a use of it before it
// is handed out again is reported. Without the sanitizer both do nothing.

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ZAD_POISON(addr, size) ASAN_POISON_MEMORY_REGION(addr, size)
#define ZAD_UNPOISON(addr, size) ASAN_UNPOISON_MEMORY_REGION(addr, size)
#else
#define ZAD_POISON(addr, size) ((void)(addr), (void)(size))
#define ZAD_UNPOISON(addr, size) ((void)(addr), (void)(size))
#endif
