// A zq_file over an operating-system file descriptor. It has no buffer of its
// own: every read and write is one system call (put a zq_buffered_file_class
// in front for record files).
#pragma once

#include "zqmin/file/zq_file.h"

class zq_unix_file_class : public zq_file {
public:
    // Takes ownership of fd; the destructor closes it.
    explicit zq_unix_file_class(int fd) : fd(fd) {}
    ~zq_unix_file_class() override;

    int read(void* buffer, unsigned length) override;
    int write(const void* buffer, unsigned length) override;
    int seek(unsigned position) override;
    int size() override;
    int tell() override;

    int get_fd() const { return fd; }

private:
    int fd;
};
