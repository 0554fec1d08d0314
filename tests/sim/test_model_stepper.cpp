// The stepper that runs firmware models beside the host.
#include "firmware/ModelStepper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <thread>

namespace {

// Threads of this process now.
size_t Threads() {
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return 0;
    size_t n = 0;
    while (const dirent* e = readdir(dir))
        if (e->d_name[0] != '.') ++n;
    closedir(dir);
    return n;
}

struct StepCounter : vhlsim::FirmwareModel {
    StepCounter() : FirmwareModel(nullptr, 0) {}
    void step() override { ++steps; }
    std::atomic<unsigned> steps{0};
};

// A rig holds a stepper even when nothing of it runs on its own time.
TEST(ModelStepper, RunsNoThreadUntilItHasAModel) {
    const size_t before = Threads();
    ASSERT_GT(before, 0u);
    vhlsim::ModelStepper stepper;
    EXPECT_EQ(Threads(), before);

    StepCounter model;
    stepper.add(&model);
    EXPECT_GT(Threads(), before);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (model.steps == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GT(model.steps, 0u);
}

}  // namespace
