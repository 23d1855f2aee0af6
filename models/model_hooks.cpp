/*
 * Keeps two process-wide callbacks in atomics, so one thread can install them while another calls
 * them. Installing turns a null member into the do-nothing default, so the stored pointers are
 * never null and the calling functions need no check. The two are swapped one after the other, not
 * as a pair.
 */
#include "models/model_hooks.h"

#include <atomic>

namespace {

std::atomic<void (*)(CNeutralModel*)> g_neutral_closing{model_default_neutral_closing};
std::atomic<void (*)(CDynamicValueModel*)> g_value_evaluated{model_default_value_evaluated};

}  // namespace

void model_default_neutral_closing(CNeutralModel*) {}
void model_default_value_evaluated(CDynamicValueModel*) {}

void model_install_dialog_hooks(const ModelDialogHooks& hooks) {
  g_neutral_closing.store(hooks.neutral_closing ? hooks.neutral_closing
                                                : model_default_neutral_closing);
  g_value_evaluated.store(hooks.value_evaluated ? hooks.value_evaluated
                                                : model_default_value_evaluated);
}

void model_neutral_closing(CNeutralModel* model) { g_neutral_closing.load()(model); }
void model_value_evaluated(CDynamicValueModel* model) { g_value_evaluated.load()(model); }
