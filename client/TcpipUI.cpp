#include "client/TcpipUI.h"

// The listener and the event forwarding come later, with the remote controller.

TcpipUI::TcpipUI(CoreUIInterface* inner) : inner(inner) {}

TcpipUI::~TcpipUI() = default;
