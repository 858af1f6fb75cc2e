// Threads and libraries loaded at run time.
#pragma once

#include <cstdint>

struct PlatformThread {
    uintptr_t handle = 0;
};

// Starts fn(arg) on a new thread: 0, or the system's error code (EAGAIN
// when the process may have no more threads).
int platform_thread_start(PlatformThread* thread, void (*fn)(void*), void* arg);
// Waits for the thread to end.
void platform_thread_join(PlatformThread* thread);

// A shared library by its file name, or null; never unloaded.
void* platform_library_open(const char* name);
// A symbol of a library from platform_library_open, or null.
void* platform_library_symbol(void* library, const char* name);
