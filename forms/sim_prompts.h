// The boxes that threads other than the user-interface thread raise on the desktop: ASSERT's
// continue box, DISPLAY's OK/Cancel box and "Simulation paused" come from the simulation
// thread (through message_box and the desktop's sink). The desktop shows them on the
// user-interface thread while the raising thread waits in short slices; this is the rule for
// when that thread stops waiting.
#pragma once

// True when the calling thread is the open simulation control's simulation thread and its run
// has been stopped: the box is given up and counts as OK (1), so that a stop, and closing the
// program, never wait for a box nobody answers. Other threads wait for their answer.
bool sim_prompt_gives_up();

// The answer of a box that was given up.
inline constexpr int kSimPromptGivenUp = 1;
