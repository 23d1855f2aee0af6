// Installs the readers the simulation model needs at set-up (landscape event files and
// cell-expression files) and the model-file reader of every landscape model.
#pragma once

// Call once at start-up (the application, batch mode and tests that set up a model).
void marbo_readers_install();
