// The forms library's process-wide state in one record.
//
// Every mutable word the forms keep for the whole process, apart from the names the program's
// interface gives, lives in `forms_state`, one group per source file, so that a reader sees at
// once what the library keeps and a test puts it back as it started with one call.
//
// Kept outside: the names the program's interface gives (`g_selectionStart`, `g_selectionEnd`,
// `g_fractalRandomStart`, `g_glEnabled`, `g_strImportServer`, `g_nImportPort`, the probe's
// `g_pSimProbe`, `g_pActiveSimProbe`, `g_probeRefreshBlocked`), and the one simulation probe
// (CSimProbe::Instance).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CMarboModel;
class NeutralModelForm;
class ValueModelForm;

struct FormsState {
  // gl_view_state.cpp: the frame counter of the frames-per-second title, shared by every view.
  int32_t gl_frame_counter = 15;

  // import_form.cpp: kept from one import dialog to the next.
  struct Import {
    // The first of the ten ports a scan asks ("Ports on Server"); tests move it to a free
    // block.
    int scan_base = 1100;
    // The address the listening socket binds: empty for every interface (the default), or an
    // IPv4 address such as 127.0.0.1 that restricts the peers to those that reach it.
    std::string server_address;
  } import;

  // model_dialog_forms.cpp: the model the dialogs edit while no model file is open, made on
  // first use and kept (the simulation probe may point at it).
  std::unique_ptr<CMarboModel> no_model;

  // neutral_form.cpp: the open forms; a model has at most one (the latest opened).
  std::vector<NeutralModelForm*> neutral_forms;

  // value_form.cpp: the dynamic value forms that graph their model's results. The simulation
  // thread walks them under the lock.
  struct ValueGraphs {
    std::mutex lock;
    std::vector<ValueModelForm*> forms;
  } value_graphs;

  FormsState();
  ~FormsState();
};

extern FormsState forms_state;

// Puts the forms back as the process started, for tests between cases, with no dialog form
// open and no simulation running: no cell selection, fractal random start 0, drawing enabled
// and the frame counter at 15, the import server empty on port 1100 with scans from 1100 and
// every interface bound. The registries of open forms belong to the forms in them, and the
// model the dialogs edit while no model file is open stays; both are left alone.
void forms_reset_state();
