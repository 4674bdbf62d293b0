// Unpredictable bytes from the kernel (getrandom), for identities and salts
// that others must not be able to guess.
#pragma once

#include <cstddef>

class SecureRandom {
public:
    // Fills length bytes; waits for the kernel's pool at boot and retries
    // interrupted calls. Returns false only when the kernel refuses outright.
    static bool fill(void* buffer, size_t length);
};
