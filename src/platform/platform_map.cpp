/*
 * Maps a whole file read-only into memory, through mmap or through a Win32 file mapping object.
 * platform_map_read empties the PlatformMap first and fills it only once everything has succeeded,
 * so a failure leaves nothing to release. A successful map must go back through platform_unmap.
 */
#include "platform/platform_map.h"

#include "platform/platform_file.h"

#ifndef _WIN32
#include <sys/mman.h>

bool platform_map_read(const char* path, PlatformMap* map) {
    *map = PlatformMap{};
    int fd = -1;
    int64_t size = 0;
    if (platform_open_regular(path, &fd, &size, nullptr) != PLATFORM_OPEN_OK) return false;
    // mmap refuses a length of 0, so an empty file counts as a failure.
    if (size <= 0) {
        platform_close(fd);
        return false;
    }
    void* p = mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0);
    platform_close(fd);  // the mapping stays valid without the descriptor
    if (p == MAP_FAILED) return false;
    map->data = static_cast<const uint8_t*>(p);
    map->size = static_cast<size_t>(size);
    map->view = p;
    return true;
}

void platform_unmap(PlatformMap* map) {
    // munmap needs the original length, so `size` must stay as platform_map_read set it.
    if (map->view) munmap(map->view, map->size);
    *map = PlatformMap{};
}

#else
#include "platform/platform_wide.h"

bool platform_map_read(const char* path, PlatformMap* map) {
    *map = PlatformMap{};
    PlatformWide wide(path);
    if (!wide.text) return false;
    // Without FILE_SHARE_WRITE the open fails while another handle has the file open for writing.
    const HANDLE file = CreateFileW(wide.text, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    // The SIZE_MAX test matters in 32-bit builds, where size_t cannot hold every file size.
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) || size.QuadPart <= 0 ||
        static_cast<uint64_t>(size.QuadPart) > SIZE_MAX) {
        CloseHandle(file);
        return false;
    }
    // A maximum size of 0, 0 means the file's current size; an empty file would fail here.
    const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    CloseHandle(file);  // the mapping object keeps the file open
    if (!mapping) return false;
    void* p = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    CloseHandle(mapping);  // and the view keeps the mapping
    if (!p) return false;
    map->data = static_cast<const uint8_t*>(p);
    map->size = static_cast<size_t>(size.QuadPart);
    map->view = p;
    return true;
}

void platform_unmap(PlatformMap* map) {
    if (map->view) UnmapViewOfFile(map->view);
    *map = PlatformMap{};
}

#endif
