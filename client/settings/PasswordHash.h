// The stored form of the remote-control password: never the password itself
// but a salted PBKDF2-HMAC-SHA256 hash, "pbkdf2-sha256$ITERATIONS$SALT_HEX$HASH_HEX".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class PasswordHash {
public:
    // The login checks run one after another on the login gate's thread, so
    // one derivation stays within a few milliseconds: the logins waiting
    // behind it are answered soon.
    static constexpr int iterations = 10000;
    static constexpr size_t saltSize = 16;
    static constexpr size_t hashSize = 32;
    static constexpr const char* prefix = "pbkdf2-sha256$";

    // PBKDF2 (RFC 8018) with HMAC-SHA256 as its pseudo-random function.
    static void pbkdf2(const void* password, size_t passwordLength, const void* salt,
                       size_t saltLength, uint32_t rounds, uint8_t* out, size_t outLength);

    // The stored form of password with a new random salt. An empty password
    // stays empty: it means that none is set.
    static std::string make(const char* password);
    // The stored form with a given salt (for tests and for re-deriving).
    static std::string makeWithSalt(const char* password, const uint8_t* salt, size_t saltLength,
                                    uint32_t rounds);

    // Whether a stored value is in the hashed form (starts with the prefix).
    // Anything else that is not empty is a plain password from an older file.
    static bool isHashed(const char* stored);

    // Whether candidate matches the stored value, hashed or plain. The
    // comparison takes the same time wherever the first difference lies. A
    // hashed value that cannot be parsed matches nothing.
    static bool verify(const char* stored, const char* candidate);

    // Compares n bytes in time that does not depend on where they differ.
    static bool equalConstantTime(const void* a, const void* b, size_t n);
};
