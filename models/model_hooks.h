// What the pattern models tell the dialogs that edit them. A model knows no dialog: it calls
// these hooks, which app/ wires to the desktop port (app_install_desktop_port). The defaults
// are the batch behaviour: no dialog is ever open and nothing happens.
#pragma once

class CDynamicValueModel;
class CNeutralModel;

// The defaults, which do nothing.
void model_default_neutral_closing(CNeutralModel* model);
void model_default_value_evaluated(CDynamicValueModel* model);

// Each member defaults to the batch routine; a null member also takes the default.
struct ModelDialogHooks {
  // The neutral model is being destroyed: a generator dialog open on it closes through its
  // cancel operation. The thread that destroys the model (the user-interface thread).
  void (*neutral_closing)(CNeutralModel* model) = model_default_neutral_closing;
  // The dynamic value model has a new result during a run (simulation thread): a dialog that
  // graphs the model appends the result and queues its repaint.
  void (*value_evaluated)(CDynamicValueModel* model) = model_default_value_evaluated;
};

// Replaces the hooks (null members take the defaults); model_install_dialog_hooks({})
// restores them all. Any thread.
void model_install_dialog_hooks(const ModelDialogHooks& hooks);

// Call the installed hooks.
void model_neutral_closing(CNeutralModel* model);
void model_value_evaluated(CDynamicValueModel* model);
