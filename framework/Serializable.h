// Serializable: anything with a network form (messages) and a disk form
// (state files), read from and written to any zq_file. Records, tags and
// record lists are all Serializable; the static helpers write a list of them
// with a count in front.
#pragma once

#include <cstdint>

class zq_file;
class LL;
class LLsafe;

class Serializable {
public:
    Serializable() = default;
    virtual ~Serializable() = default;

    // Each returns true on success.
    virtual bool toNetwork(zq_file* file) = 0;
    virtual bool fromNetwork(zq_file* file) = 0;
    virtual bool toDisk(zq_file* file) = 0;
    virtual bool fromDisk(zq_file* file) = 0;
    // The byte count of the network form.
    virtual int size() = 0;

    // Write the u32 element count, then each element's disk form (saveList)
    // or network form (saveNetworkList), in list order; true when every
    // element was written. The locked forms hold the list's lock from the
    // first byte to the last, go on past an element that fails and catch the
    // base library's error (result false). The plain forms stop at the first
    // element that fails and leave the base library's error to the caller.
    static bool saveList(zq_file* file, LLsafe* list);
    static bool saveList(zq_file* file, LL* list);
    static bool saveNetworkList(zq_file* file, LLsafe* list);
    static bool saveNetworkList(zq_file* file, LL* list);
    // 4 plus the size of every element; takes no lock.
    static int listSize(LL* list);

    // The bytes between the stream's position and its end (0 when the
    // stream reports nothing left). Readers check every count and length
    // they read against it before they allocate or loop.
    static int64_t bytesLeft(zq_file* file);
};
