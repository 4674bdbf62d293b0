// The remote controller's message readers: the first input byte is the
// opcode, the rest the payload after it, handed to a controller connection
// that has no socket (its replies only queue) and whose work-queue messages
// are freed at once. Opcode 100 goes to the login, every other one to the
// commands. A payload shorter than its fields raises the base library's
// error, which the connection's step would catch; nothing may be read past
// the payload.
#include <cstddef>
#include <cstdint>

#include "client/files/FileMeta.h"
#include "client/remote/GUIController.h"
#include "client/settings/Preferences.h"
#include "framework/IPPort.h"
#include "framework/Search.h"
#include "fuzz/FuzzSupport.h"
#include "zqmin/memory/zq_ram_file_class.h"
#include "zqmin/zq_error.h"

namespace {

class FuzzController : public GUIController {
public:
    FuzzController() : GUIController(std::unique_ptr<zq_socket>(), nullptr, nullptr) {}

protected:
    void post(MessageCode code, void* data) override {
        if (code == 2)
            delete static_cast<IPPort*>(data);
        else if (code == 5 || code == 6 || code == 8 || code == 9)
            static_cast<Search*>(data)->release();
        else if (code == 10)
            delete static_cast<FileMeta*>(data);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::setUpOnce();
    static const bool login = [] {
        preferences.setAdminLogin("ulvo", "secret");
        return true;
    }();
    (void)login;
    if (size == 0)
        return 0;
    const int opcode = data[0];
    // Starting the pusher thread and adding servers to the global list are
    // left out: one input would outlive the next.
    if (opcode == GUIController::opDownloadsPushOn || opcode == GUIController::opUploadsPushOn ||
        opcode == GUIController::opAddServer)
        return 0;
    zq_ram_file_class in(const_cast<uint8_t*>(data + 1), static_cast<uint32_t>(size - 1), 0);
    FuzzController* controller = new FuzzController();
    try {
        if (opcode == GUIController::opLogin)
            controller->processFirstMessage(opcode, &in);
        else
            controller->processMessage(opcode, &in);
    } catch (const zq_err&) {
    }
    if (in.tell() > in.size())
        __builtin_trap();
    delete controller;
    return 0;
}
