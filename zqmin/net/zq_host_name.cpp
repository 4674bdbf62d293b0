#include "zqmin/net/zq_host_name.h"

#include <cstring>

bool zq_is_host_name(const char* name) {
    // The longest name the name system can carry in its text form.
    constexpr size_t kMaxHostName = 253;
    if (name == nullptr || name[0] == '\0' || name[0] == '-')
        return false;
    size_t length = 0;
    for (const char* p = name; *p != '\0'; ++p, ++length) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '.' || c == '-';
        if (!ok || length >= kMaxHostName)
            return false;
    }
    return true;
}
