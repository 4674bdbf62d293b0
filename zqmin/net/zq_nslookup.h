// The alternative name lookup through the system's nslookup tool.
#pragma once

#include <cstdint>

// Runs nslookup for host (with a retry count of 2 and a time-out of 2 s; no
// command interpreter) and reads its answer: the line after the first line
// that names host, past its first ':' and blanks, as a dotted quad. True with
// the IPv4 value (memory order) in ip. Only names of host-name syntax are
// looked up. Traces each step on the debug output.
bool zq_nslookup(const char* host, uint32_t* ip);
