/*
 * Reads, writes and seeks go straight to the descriptor, so the position is the kernel's file
 * offset and a failed call comes back as -1.
 */
#include "zqmin/file/zq_unix_file_class.h"

#include <unistd.h>

#include "zqmin/file/zq_fault_injection.h"

zq_unix_file_class::~zq_unix_file_class() {
    if (fd >= 0)
        close(fd);
}

int zq_unix_file_class::read(void* buffer, unsigned length) {
    return static_cast<int>(::read(fd, buffer, length));
}

int zq_unix_file_class::write(const void* buffer, unsigned length) {
    if (zq_fault_due(zq_fault_op::write))
        return -1;
    return static_cast<int>(::write(fd, buffer, length));
}

int zq_unix_file_class::seek(unsigned position) {
    return static_cast<int>(lseek(fd, static_cast<off_t>(position), SEEK_SET));
}

int zq_unix_file_class::size() {
    // Finding the end moves the offset, so the current position is saved first and restored
    // afterwards.
    off_t here = lseek(fd, 0, SEEK_CUR);
    off_t end = lseek(fd, 0, SEEK_END);
    lseek(fd, here, SEEK_SET);
    return static_cast<int>(end);
}

int zq_unix_file_class::tell() {
    return static_cast<int>(lseek(fd, 0, SEEK_CUR));
}
