// The pattern models' dialog hooks of the desktop port.
#include "app/desktop_port.h"
#include "app/marbo_doc.h"
#include "forms/neutral_form.h"
#include "forms/value_form.h"
#include "gui/qt_desktop.h"

void QtDesktop::NeutralModelClosing(CNeutralModel* model) { neutral_model_closing(model); }

void QtDesktop::ValueModelEvaluated(CDynamicValueModel* model) { value_model_evaluated(model); }
