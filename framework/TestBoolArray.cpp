/*
 * Sets, clears and stores bits of a ten-bit array, then reads them back into a default-built one;
 * the first wrong bit ends the check with false.
 */
#include "framework/TestBoolArray.h"

#include "framework/UIInterface.h"
#include "framework/containers/BoolArray.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/zq_error.h"

bool TestBoolArray::run() {
    globalUI->println(" BoolArray test:");
    BoolArray bits(10);
    bits.set(0, true);
    bits.set(5, true);
    if (!bits.get(0)) {
        globalUI->println("Test 1 failed");
        return false;
    }
    if (!bits.get(5) || bits.get(2) || bits.get(9))
        return false;
    bits.set(5, false);
    if (bits.get(5))
        return false;

    // A growing memory file starts on a block of the allocator's, since
    // growth reallocates it.
    zq_ram_file_class file(zq_malloc(30), 30, 1024);
    bits.toFile(&file);
    file.seek(0);
    BoolArray copy;
    copy.fromFile(&file);
    zq_free(file.get_buffer());
    // Bit 9 was clear when stored, so setting it here shows that the restored count still reaches
    // index 9 and that the new buffer can be written.
    copy.set(9, true);
    if (!copy.get(0)) {
        globalUI->println("Test 2 failed");
        return false;
    }
    return copy.get(9) && !copy.get(2) && !copy.get(1) && !copy.get(5);
}
