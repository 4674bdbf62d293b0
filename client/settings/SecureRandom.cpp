/*
 * getrandom may hand over fewer bytes than asked, so the loop continues behind them; after a false
 * return the buffer may be partly filled.
 */
#include "client/settings/SecureRandom.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>

bool SecureRandom::fill(void* buffer, size_t length) {
    uint8_t* p = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        ssize_t got = getrandom(p, length, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += got;
        length -= size_t(got);
    }
    return true;
}
