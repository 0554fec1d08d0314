// Runs firmware models from a thread of their own, as firmware runs beside
// the host: every model added gets a step() about every 200 microseconds
// until the stepper stops. The thread starts with the first model.
#ifndef VHL_SIM_MODELSTEPPER_H
#define VHL_SIM_MODELSTEPPER_H

#include "firmware/FirmwareModel.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace vhlsim {

class ModelStepper {
public:
    ModelStepper() = default;
    ~ModelStepper() { stop(); }
    ModelStepper(const ModelStepper&) = delete;
    ModelStepper& operator=(const ModelStepper&) = delete;

    void add(FirmwareModel* model) {
        std::lock_guard<std::mutex> lock(mMutex);
        mModels.push_back(model);
        if (!mStop && !mThread.joinable()) mThread = std::thread(&ModelStepper::run, this);
    }
    void stop() {
        std::thread thread;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStop = true;
            thread = std::move(mThread);
        }
        // Joined without the lock, which the thread takes to step.
        if (thread.joinable()) thread.join();
    }

private:
    void run() {
        while (!mStop) {
            {
                std::lock_guard<std::mutex> lock(mMutex);
                for (FirmwareModel* m : mModels) m->step();
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }

    std::mutex mMutex;
    std::vector<FirmwareModel*> mModels;
    std::atomic<bool> mStop{false};
    std::thread mThread;
};

}  // namespace vhlsim

#endif
