// An object that can print its own text form onto a stream; the formatter's
// "%I" conversion prints such objects.
#pragma once

class zq_file;

class zq_printable {
public:
    virtual void print(zq_file* file) = 0;
    virtual ~zq_printable() = default;
};
