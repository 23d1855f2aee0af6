// The boxes that threads other than the user-interface thread raise on the desktop: ASSERT's
// continue box, DISPLAY's OK/Cancel box and "Simulation paused" come from the simulation
// thread (through message_box and the desktop's sink). The desktop shows them on the
// user-interface thread while the raising thread waits in short slices; this is the rule for
// that wait.
#pragma once

#include <functional>
#include <optional>

// The answer of a box that was given up: OK.
inline constexpr int kSimPromptGivenUp = 1;

// Whether a box raised now on the calling thread is to be given up: on the simulation thread,
// from the moment its run is stopped; on any other thread never (it waits for its answer).
// The condition may be called on any thread.
std::function<bool()> sim_prompt_stop_condition();

// Waits for a box raised on the calling thread: ask shows it, waits in short slices and
// returns the answer, or nothing once stop() holds. Then the answer is kSimPromptGivenUp, so a
// stop, and closing the program, never wait for a box nobody answers. On the simulation
// thread the wait is a parked wait of the engine gate: the engine may be held meanwhile.
int sim_prompt(const std::function<std::optional<int>(const std::function<bool()>& stop)>& ask);
