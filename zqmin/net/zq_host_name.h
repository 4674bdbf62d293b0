// Host names that may be handed to outside programs and proxies: letters,
// digits, '.' and '-', not starting with '-', 1 to 253 bytes. Anything else
// (blanks, CR/LF, option-like names) could change what a command or a
// request says.
#pragma once

bool zq_is_host_name(const char* name);
