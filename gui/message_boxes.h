// The program's message boxes on the desktop: "Marbo" with OK, or with OK and Cancel.
#pragma once

namespace gui {

// Shows the box and returns 1 for OK, 0 for Cancel. On the user-interface thread it is shown
// at once. Asked for on another thread (the simulation thread: ASSERT's continue box, DISPLAY,
// "Simulation paused"), it is posted there and the asking thread waits in short slices; once
// the asking simulation thread's run is stopped the wait ends as OK and the box closes itself.
int showMessageBox(const char* text, int okCancel);

// Makes showMessageBox the sink of every message box of the program.
void installMessageBoxes();

}  // namespace gui
