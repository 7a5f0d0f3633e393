#pragma once

#include <chrono>
#include <functional>

// Asks condition every step until it holds or bound has passed; whether it held. A bound already passed asks once.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound,
               std::chrono::milliseconds step = std::chrono::milliseconds(20));
