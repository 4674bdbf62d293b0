#include "zqmin/string/zq_showable.h"

void zq_make_showable(char* text, size_t length) {
    if (text == nullptr)
        return;
    for (size_t i = 0; i < length; i++) {
        if (!zq_is_showable(static_cast<unsigned char>(text[i])))
            text[i] = '?';
    }
}
