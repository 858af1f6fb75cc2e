/*
 * Lets a muxer write through a descriptor that is already open, and read the same file back
 * through a second context. Attaching hangs a writing context on the format and replaces its open
 * and close callbacks; a reopen then borrows the descriptor from that context. Transfers name
 * their own offset, and closing frees the contexts but leaves the descriptor open for the caller.
 */
#include "main/capture_file.h"

#include <cerrno>
#include <cstdint>

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include "platform/platform_file.h"

namespace {

const int IO_BUFFER_BYTES = 1 << 16;

// Each context keeps its own position: the writer and the second pass's
// reader share the descriptor but not an offset.
struct FdCursor {
    int fd;
    int64_t pos;
};

int read_fd(void* opaque, uint8_t* buf, int size) {
    FdCursor* c = static_cast<FdCursor*>(opaque);
    for (;;) {
        const int64_t n = platform_pread(c->fd, buf, static_cast<size_t>(size), c->pos);
        if (n < 0) return AVERROR(errno);
        if (n == 0) return AVERROR_EOF;
        c->pos += n;
        return static_cast<int>(n);
    }
}

int write_fd(void* opaque, uint8_t* buf, int size) {
    FdCursor* c = static_cast<FdCursor*>(opaque);
    int done = 0;
    while (done < size) {
        const int64_t n = platform_pwrite(c->fd, buf + done, static_cast<size_t>(size - done), c->pos);
        // A short write goes on from where it stopped; zero bytes are reported as a full disk,
        // since retrying could loop forever.
        if (n <= 0) return AVERROR(n < 0 ? errno : ENOSPC);
        c->pos += n;
        done += static_cast<int>(n);
    }
    return size;
}

int64_t seek_fd(void* opaque, int64_t offset, int whence) {
    FdCursor* c = static_cast<FdCursor*>(opaque);
    PlatformStat st;
    switch (whence & ~AVSEEK_FORCE) {
        // Asks for the file's length and leaves the position alone.
        case AVSEEK_SIZE:
            return platform_fstat(c->fd, &st) ? st.size : AVERROR(errno);
        case SEEK_SET: c->pos = offset; break;
        case SEEK_CUR: c->pos += offset; break;
        case SEEK_END:
            if (!platform_fstat(c->fd, &st)) return AVERROR(errno);
            c->pos = st.size + offset;
            break;
        default: return AVERROR(EINVAL);
    }
    return c->pos;
}

AVIOContext* open_context(int fd, bool write) {
    FdCursor* cursor = static_cast<FdCursor*>(av_mallocz(sizeof(FdCursor)));
    uint8_t* buffer = static_cast<uint8_t*>(av_malloc(IO_BUFFER_BYTES));
    AVIOContext* pb = cursor && buffer
        ? avio_alloc_context(buffer, IO_BUFFER_BYTES, write ? 1 : 0, cursor, write ? nullptr : read_fd,
                             write ? write_fd : nullptr, seek_fd)
        : nullptr;
    if (!pb) {
        av_free(cursor);
        av_free(buffer);
        return nullptr;
    }
    cursor->fd = fd;
    pb->seekable = AVIO_SEEKABLE_NORMAL;
    return pb;
}

void free_context(AVIOContext** pb) {
    if (!*pb) return;
    av_free((*pb)->opaque);
    // Freed through the context, because libavformat may have replaced the buffer it was given.
    av_freep(&(*pb)->buffer);
    avio_context_free(pb);
}

// The muxer's re-open of its output (by its URL) reads our descriptor.
int reopen_output(AVFormatContext* s, AVIOContext** pb, const char*, int flags, AVDictionary**) {
    // Only reading back is supported; a second writer on the same descriptor is refused.
    if (flags & AVIO_FLAG_WRITE) return AVERROR(EPERM);
    const FdCursor* out = s->pb ? static_cast<const FdCursor*>(s->pb->opaque) : nullptr;
    if (!out) return AVERROR(EBADF);
    *pb = open_context(out->fd, false);
    return *pb ? 0 : AVERROR(ENOMEM);
}

int close_reopened(AVFormatContext*, AVIOContext* pb) {
    free_context(&pb);
    return 0;
}

}  // namespace

bool capture_file_attach(AVFormatContext* format, int fd) {
    format->pb = open_context(fd, true);
    if (!format->pb) return false;
    // Tells libavformat that pb belongs to the caller, so it does not close it itself.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    format->io_open = reopen_output;
    format->io_close2 = close_reopened;
    return true;
}

int capture_file_close(AVFormatContext* format) {
    // A second close returns 0, because free_context leaves pb null; capture_encoder_finish relies
    // on this when release_all closes again.
    if (!format || !format->pb) return 0;
    avio_flush(format->pb);
    const int error = format->pb->error;
    free_context(&format->pb);
    return error < 0 ? error : 0;
}
