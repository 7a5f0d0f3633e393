/*
 * Polls a condition on the steady clock until it holds or a deadline passes.
 */
#include "WaitUntil.h"

#include <thread>

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound,
               std::chrono::milliseconds step) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    // The condition is asked before the deadline is checked, so a true answer at the last moment
    // still counts; the last sleep can pass the bound by up to one step.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}
