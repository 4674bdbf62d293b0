/*
 * Serves reads and writes from one buffer that mirrors the stretch [window_start, window_end) of
 * the inner stream, which is called only to refill it or write it out. write_mode tells read-ahead
 * from bytes waiting to go out. seek moves just the logical position, and the next read or write
 * repositions the inner stream if needed. After a refill that stream stands at window_end, but
 * while bytes wait it stands at window_start, which write_window depends on.
 */
#include "zqmin/memory/zq_buffered_file_class.h"

#include <cstring>

#include "zqmin/zq_error.h"

// Size 0 becomes 1 because the loop in write would otherwise go round without moving a byte. The
// window starts empty at 0, so with start_position 0 the first read does not seek: inner must
// already stand at its beginning.
zq_buffered_file_class::zq_buffered_file_class(zq_file* inner, uint32_t buffer_size,
                                               uint32_t start_position)
    : inner(inner),
      buffer(static_cast<uint8_t*>(zq_malloc(buffer_size == 0 ? 1 : buffer_size))),
      buffer_size(buffer_size == 0 ? 1 : buffer_size),
      window_start(0),
      window_end(0),
      position(start_position),
      write_mode(false),
      write_failed(false) {}

zq_buffered_file_class::~zq_buffered_file_class() {
    // Must come first, as it needs both the inner stream and the buffer.
    flush();
    delete inner;
    zq_free(buffer);
}

// With 10 bytes waiting at 100 and an inner stream that takes 4 and then nothing, the window ends
// up empty at 104 and the other 6 are dropped.
bool zq_buffered_file_class::write_window() {
    uint32_t length = window_end - window_start;
    uint32_t done = 0;
    // A short write is resumed; only a write that takes nothing is a failure.
    while (done < length) {
        int n = inner->write(buffer + done, length - done);
        if (n <= 0)
            break;
        done += static_cast<uint32_t>(n);
    }
    // The window restarts where the inner stream really is, so bytes that
    // did not reach it are never taken as written.
    window_start += done;
    window_end = window_start;
    if (done < length) {
        write_failed = true;
        return false;
    }
    return true;
}

void zq_buffered_file_class::flush() {
    if (write_mode && window_end != window_start) {
        write_window();
        return;
    }
    window_start = window_end;
}

int zq_buffered_file_class::read(void* dst, unsigned length) {
    if (write_mode) {
        if (window_end != window_start)
            write_window();
        window_start = window_end;
        write_mode = false;
    }
    auto* out = static_cast<uint8_t*>(dst);
    unsigned copied = 0;
    while (copied < length) {
        if (window_start <= position && position < window_end) {
            uint32_t n = window_end - position;
            if (n > length - copied)
                n = length - copied;
            memcpy(out + copied, buffer + (position - window_start), n);
            position += n;
            copied += n;
        } else if (position == window_end) {
            window_start = position;
            int n = inner->read(buffer, buffer_size);
            if (n <= 0) {
                window_end = position;
                break;
            }
            window_end = position + static_cast<uint32_t>(n);
        } else {
            inner->seek(position);
            window_start = window_end = position;
        }
    }
    return static_cast<int>(copied);
}

int zq_buffered_file_class::write(const void* src, unsigned length) {
    if (!write_mode) {
        // Read-ahead leaves the inner stream at window_end, not at position: after 10 bytes read
        // through a 4096-byte buffer it may stand at 4096.
        inner->seek(position);
        window_start = window_end = position;
        write_mode = true;
    }
    const auto* in = static_cast<const uint8_t*>(src);
    const uint32_t first = position;
    unsigned copied = 0;
    while (copied < length) {
        if (window_start <= position && position <= window_end) {
            // Room left in the buffer; not 0, since a window is written out as soon as it fills.
            uint32_t n = window_start + buffer_size - position;
            if (n > length - copied)
                n = length - copied;
            memcpy(buffer + (position - window_start), in + copied, n);
            position += n;
            copied += n;
            if (position > window_end)
                window_end = position;
            if (window_end - window_start == buffer_size && !write_window()) {
                // Only this call's bytes that reached the inner stream count.
                uint32_t safe = window_start > first ? window_start - first : 0;
                if (safe > copied)
                    safe = copied;
                // With an 8-byte buffer, 6 bytes waiting from 0 and 4 more written at 6, an inner
                // stream that stops after 7 gives safe = 1 and position 7.
                position = first + safe;
                return static_cast<int>(safe);
            }
        } else if (window_end != window_start) {
            if (!write_window()) {
                position = first;
                return 0;
            }
        } else {
            inner->seek(position);
            window_start = window_end = position;
        }
    }
    return static_cast<int>(copied);
}

int zq_buffered_file_class::seek(unsigned target) {
    position = target;
    return static_cast<int>(position);
}

int zq_buffered_file_class::size() {
    return inner->size();
}

int zq_buffered_file_class::tell() {
    return static_cast<int>(position);
}

void* zq_buffered_file_class::direct_pointer(unsigned offset, unsigned length, unsigned flags) {
    // Waiting bytes must reach the inner stream before its memory is handed out; read-ahead is
    // dropped because it could go stale.
    flush();
    return inner->direct_pointer(offset, length, flags);
}

bool zq_buffered_file_class::release_direct_pointer(void* pointer, unsigned length) {
    return inner->release_direct_pointer(pointer, length);
}
