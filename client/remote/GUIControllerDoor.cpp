#include "client/remote/GUIControllerDoor.h"

#include <utility>

#include "client/remote/GUIController.h"
#include "client/remote/TcpipUI.h"

GUIControllerDoor::GUIControllerDoor(SocketPool* pool, int port, TcpipUI* owner)
    : DoorTask(pool, port), owner(owner) {}

GUIControllerDoor::~GUIControllerDoor() {
    TcpipUI* ui = owner.load();
    if (ui != nullptr)
        ui->doorGone(this);
}

Connection* GUIControllerDoor::makeConnection(std::unique_ptr<zq_socket> socket, SocketPool* pool) {
    TcpipUI* ui = owner.load();
    if (ui == nullptr)
        return nullptr;
    return new GUIController(std::move(socket), pool, ui);
}
