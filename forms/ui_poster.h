// How the forms reach the user-interface thread from any other: the window hands its form a
// poster, which queues a call onto that thread.
#pragma once

#include <functional>

// Runs a call on the user-interface thread later, in the order posted; from any thread,
// without waiting.
using UiPoster = std::function<void(std::function<void()>)>;
