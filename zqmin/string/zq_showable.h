// Console-safe text: bytes that came from outside (file names, server and
// peer texts, controller lines, language files) reach the terminal only
// through these, so that no such byte can move the cursor, retitle or
// recolour the terminal, or ring its bell. Only what is shown changes; the
// stored and sent bytes stay as they are.
#pragma once

#include <cstddef>

// Whether byte c is shown as it is: every byte but the C0 controls and DEL,
// with tab and line feed kept.
inline bool zq_is_showable(unsigned char c) {
    return (c >= 0x20 && c != 0x7F) || c == '\t' || c == '\n';
}

// Replaces every byte of text[0..length) that is not showable by '?'.
void zq_make_showable(char* text, size_t length);
