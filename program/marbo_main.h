// The marbo program: installs the ports of the libraries, runs start-up, then a batch run or
// the desktop interface. The executable's main is this alone; test drivers of the desktop call
// it too, after installing their start-up hook (gui/desktop_app.h).
#pragma once

// The program's exit status.
int marbo_main(int argc, char** argv);
