// Progress of a long wait (the proxy handshakes): the fraction done and status
// texts. No caller in the client passes one; the hook is for front ends.
#pragma once

class zq_str;

class zq_progress {
public:
    virtual ~zq_progress() = default;
    // The fraction done, 0 to 1; false asks a proxy handshake to stop.
    virtual bool progress(float fraction) = 0;
    // A status text on every step of a proxy handshake.
    virtual void status(const zq_str& text) = 0;
};
