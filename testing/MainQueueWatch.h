// Internal: how late the main queue runs work while a test waits.
#pragma once

#include <memory>

namespace qor::testkit {

// How late the main queue runs work while a test waits on it in real time: a thread of its own posts a job
// every 20 ms and each job notes how long after its post it ran. Stops when destroyed.
class MainQueueWatch {
public:
    MainQueueWatch();
    ~MainQueueWatch();
    MainQueueWatch(const MainQueueWatch&) = delete;
    MainQueueWatch& operator=(const MainQueueWatch&) = delete;

    // The longest wait of a job that has run, in seconds.
    double longestDelaySeconds() const;
    // How many of the posted jobs have run.
    long jobsRun() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace qor::testkit
