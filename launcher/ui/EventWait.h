#pragma once
// A short bounded wait on the window's thread that still lets queued events (page messages, timers)
// through, but no keyboard or mouse input: a sleep would keep out the very message that is awaited.

#include <functional>

// Looks at ready() first and then after each interval, at most `tries` times; true once it holds.
bool WaitWithoutInput(const std::function<bool()>& ready, int tries, int intervalMs);
