#include "platform/platform_process.h"

#include <cerrno>
#include <cstdlib>

#ifdef _WIN32
#include <process.h>
#include <windows.h>

#include "platform/platform_wide.h"
#else
#include <dlfcn.h>
#include <pthread.h>
#endif

namespace {

struct Start {
    void (*fn)(void*);
    void* arg;
};

// The start record is the thread's to free: the caller may be gone first.
#ifdef _WIN32
unsigned __stdcall thread_main(void* p) {
#else
void* thread_main(void* p) {
#endif
    Start start = *static_cast<Start*>(p);
    free(p);
    start.fn(start.arg);
    return 0;
}

}  // namespace

int platform_thread_start(PlatformThread* thread, void (*fn)(void*), void* arg) {
    thread->handle = 0;
    Start* start = static_cast<Start*>(malloc(sizeof(Start)));
    if (!start) return ENOMEM;
    start->fn = fn;
    start->arg = arg;
#ifdef _WIN32
    const uintptr_t h = _beginthreadex(nullptr, 0, thread_main, start, 0, nullptr);
    if (h == 0) {
        free(start);
        return errno ? errno : EAGAIN;
    }
    thread->handle = h;
    return 0;
#else
    static_assert(sizeof(pthread_t) <= sizeof(uintptr_t), "a thread id fits the handle");
    pthread_t t;
    const int rc = pthread_create(&t, nullptr, thread_main, start);
    if (rc != 0) {
        free(start);
        return rc;
    }
    thread->handle = static_cast<uintptr_t>(t);
    return 0;
#endif
}

void platform_thread_join(PlatformThread* thread) {
#ifdef _WIN32
    const HANDLE h = reinterpret_cast<HANDLE>(thread->handle);
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
#else
    pthread_join(static_cast<pthread_t>(thread->handle), nullptr);
#endif
    thread->handle = 0;
}

void* platform_library_open(const char* name) {
#ifdef _WIN32
    PlatformWide wide(name);
    return wide.text ? reinterpret_cast<void*>(LoadLibraryW(wide.text)) : nullptr;
#else
    return dlopen(name, RTLD_NOW | RTLD_GLOBAL);
#endif
}

void* platform_library_symbol(void* library, const char* name) {
    if (!library) return nullptr;
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
    return dlsym(library, name);
#endif
}
