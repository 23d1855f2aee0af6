/*
 * Holds the forms' shared record and resets its settings together with the globals kept outside
 * it.
 */
#include "forms/forms_state.h"

#include "engine/marbo_model.h"  // the record destroys the no-model model
#include "forms/cell_selection.h"
#include "forms/fractal_form.h"
#include "forms/gl_view_state.h"
#include "forms/import_form.h"

FormsState forms_state;

// Defined here because destroying the unique_ptr needs CMarboModel's full type, which the header
// only declares.
FormsState::FormsState() = default;
FormsState::~FormsState() = default;

void forms_reset_state() {
  g_selectionStart = g_selectionEnd = CellPoint{};
  g_fractalRandomStart = 0;
  g_glEnabled = 1;
  forms_state.gl_frame_counter = 15;
  g_strImportServer.clear();
  g_nImportPort = 1100;
  forms_state.import = FormsState::Import{};
}
