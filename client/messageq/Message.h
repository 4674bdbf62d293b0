// Message: one work-queue message, a code and its argument. The queue owns
// the record, never the data: who frees each code's data is listed with the
// codes in MessageQ.h.
#pragma once

struct Message {
    int code;
    // The argument; its kind depends on the code, and may be null.
    void* data;
};
