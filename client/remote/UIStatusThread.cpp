#include "client/remote/UIStatusThread.h"

#include <algorithm>

#include "client/remote/GUIController.h"
#include "zqmin/time/zq_time.h"

UIStatusThread::~UIStatusThread() = default;

void UIStatusThread::stop() {
    Thread::stop(1);
}

void UIStatusThread::run() {
    zq_time start;
    for (;;) {
        if (state.load() != RUNNING)
            return;
        zq_time now;
        const int left = periodMs.load() - milli_diff(now, start);
        if (left <= 0)
            break;
        zq_milli_sleep(std::min(left, sliceMs));
    }
    GUIController* controller = target.load();
    if (controller != nullptr)
        controller->sendStatus();
}
