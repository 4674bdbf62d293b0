// TcpipUI: the remote-controller user interface, put in front of the console
// one; creating it opens the remote-controller listener.
#pragma once

#include "client/CoreUIInterface.h"

class TcpipUI : public CoreUIInterface {
public:
    // Wraps inner, which keeps getting the events.
    explicit TcpipUI(CoreUIInterface* inner);
    ~TcpipUI() override;

    // The interface it wraps.
    CoreUIInterface* getInner() const { return inner; }

private:
    CoreUIInterface* inner;
};
