// The framework's network globals: the installed protocol object, the
// program's start time, the socket loop's byte budgets and the conversions of
// IPv4 values.
//
// An IPv4 value is a 32-bit number holding the four address bytes in memory
// order, so that read as a little-endian number its lowest byte is the first
// address byte: 127.0.0.1 is 0x0100007F. Client IDs share the form: a value
// of 0xFFFFFF or less (last address byte 0) is a client ID, not an address.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/IPPort.h"
#include "zqmin/time/zq_time.h"

class zq_address;
class zq_protocol;
class zq_str;

// The protocol every socket is made through; null until the client installs
// one at start-up. Deleted by the program's static tear-down.
extern zq_protocol* globalProtocol;
zq_protocol* getProtocol();

// Set when the program's statics are built and again when the client starts;
// times since the start are measured from it.
extern zq_time programStartTime;
// Milliseconds since programStartTime, in 64 bits: a client may run for more
// than the 24.8 days that 32 bits hold, and every stored moment and every
// difference of them stays exact then.
int64_t msSinceStart();

// What packet writes and reads may still move in the current socket-loop
// cycle. The loop sets them each cycle and charges traffic against them;
// packets only read them. Atomic because workers read them while the loop's
// thread writes them.
constexpr int kUnlimitedBudget = 0x0FFFFFFF;
extern std::atomic<int> sendBudget;
extern std::atomic<int> receiveBudget;

// "%d.%d.%d.%d" of the four address bytes in memory order, each unsigned;
// stored in out and returned.
const char* ipToText(uint32_t ip, zq_str& out);
// Four decimal numbers separated by dots (trailing white space allowed); byte
// i of the result is the low byte of number i. Null or fewer than four
// numbers give 0.
uint32_t textToIp(const char* text);
// The four address bytes that address writes.
uint32_t addressToIp(zq_address* address);
// ipToText of addressToIp.
const char* addressToText(zq_address* address, zq_str& out);
