// The simulation model's variable binding: layer variables to output, initial-state or
// internal cells, globals to the values of the model's global variables, in every event's
// registry and in the macro registry; the reset of internal layers; the binding again of one
// reloaded document.
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/marbo_model.h"
#include "engine/marbo_util.h"
#include "expr/validate.h"
#include "raster/global_var.h"
#include "raster/raster_doc.h"
#include "runtime/error_report.h"
#include "runtime/frame.h"
#include "runtime/handles.h"

namespace {

// An index at or beyond numDefinedVars counts as absent, just like a negative one. A true answer
// therefore also means that the name can be looked up again and used as an index into entries.
bool has_entry(const Registry* reg, const std::string& name) {
  const int index = registry_find(reg, name.c_str());
  return index >= 0 && index < reg->numDefinedVars;
}

// The layer's bounds and cells in the registry entry of that name; false when refused.
bool bind_layer(Registry* reg, const std::string& name, CSRaster& layer) {
  // The result of registry_find goes straight into registry_set_bounds without a check, so callers
  // must have found the variable in the registry before they come here.
  registry_set_bounds(reg, registry_find(reg, name.c_str()), layer.GetMin(), layer.GetMax(), 0);
  return registry_register_data(
             reg, layer.GetData(), name.c_str(), static_cast<int>(layer.GetRows()),
             static_cast<int>(layer.GetCols()), layer.GetCellType(), layer.GetLegend()) >= 0;
}

// Binds the variable to the layer of the view's document: 1, or 0 reported.
int bind_output_view(Registry* reg, const std::string& variable, const std::string& view) {
  // The document is looked up at each binding and only its raster is used, so a reloaded document
  // is picked up by calling this again.
  CRasterDoc* doc = find_document_by_name(view);
  if (!doc)
    return marbo_failf("Registering variable %s: Cannot locate output viewname: %s",
                       variable.c_str(), view.c_str());
  if (!bind_layer(reg, variable, doc->m_raster))
    return marbo_failf("Registering variable %s.", variable.c_str());
  return 1;
}

}  // namespace

// A global goes in as a table over its value array, with the depth in the place of the rows and
// the row length in that of the columns: depth 3 and row length 4 register as 3 by 4.
int CMarboModel::BindGlobal(Registry* reg, const std::string& name, CGlobalVar* global) {
  if (registry_register_data(reg, global->GetValueArray(), name.c_str(), global->GetDepth(),
                             global->GetRowLength(), 0, global->GetLegend()) < 0)
    return marbo_failf("Registering global variable %s.", name.c_str());
  return 1;
}

// Walks the model's globals rather than the event's, and skips those the event does not name. A
// disagreement about constness is only reported and binding goes on, while a bad macro or
// container state ends it with 0.
int CMarboModel::BindEventGlobals(LandscapeEvent* event, int ordinal) {
  Registry* reg = event->registry;
  for (const auto& [key, global] : m_globals) {
    std::string name;
    int only;
    marbo_split_key(key, *global, &name, &only);
    // A nonzero ordinal in the key ties the global to one event: the key "rate!2" binds as "rate",
    // and only in the event with ordinal 2. With 0 the global serves each event that names it.
    if (!has_entry(reg, name) || (only != 0 && only != ordinal)) continue;
    if (!BindGlobal(reg, name, global)) return 0;
    reg = event->registry;
    const int constant = registry_is_constant(reg, name.c_str()) == 1;
    if (!global->IsConstant() && constant)
      report_errorf(nullptr,
                    "Shouldn't treat a global variable (%s) as a global constant (in lsevent: %s).",
                    name.c_str(), event->name);
    else if (global->IsConstant() && !constant)
      report_errorf(nullptr,
                    "Cannot convert a global constant (%s) to a global variable (in lsevent: %s).",
                    name.c_str(), event->name);
    // The entry is read after the binding, and its container type decides how the values are
    // checked: as a macro's handle, as container handles, or not at all.
    const RegistryEntry& e = reg->entries[registry_find(reg, name.c_str())];
    if (e.containerType == REG_CONTAINER_FUNCTION) {
      // Element 0 of the initial values carries the macro's handle, which ReadMacros stores there.
      // A handle that yields no cell expression is refused, as is an expression that fails
      // validation.
      auto* ce = static_cast<CellExpression*>(
          handle_peek(global->GetInitialValue(0), HandleType::CellExpression));
      if (!ce || ce_validate(ce, 0, 0, 0) != 1)
        return marbo_failf("Invalid macro array: %s", name.c_str());
    } else if (e.containerType >= REG_CONTAINER_SET && e.containerType <= REG_CONTAINER_LIST) {
      // A container the handle table does not know is no container at all.
      for (int k = 0; k < global->GetDepth(); ++k) {
        // The value is cut to a whole number before the lookup, so 7.9 is looked up as handle 7.
        // Zero means that the element has no container yet and passes.
        const double id = static_cast<double>(static_cast<int64_t>(global->GetValue(k)));
        if (id != 0.0 && handle_type_of(id) != HandleType::Container)
          return marbo_failf(
              "Invalid non-zero initial state for a structured global variable: %s[%d]",
              name.c_str(), k);
      }
    }
  }
  return 1;
}

// The base class registers its variables first, then the output views are bound on top, then the
// globals. The frame is updated last, once the event's bindings are complete.
int CMarboModel::RegisterVariables() {
  int ordinal = 0;
  for (auto& [file, event] : m_events) {
    // Counted before the registry check, so an event without a registry still uses up its number.
    // The ordinals must match those ReadEvents put into the keys of local globals.
    ++ordinal;
    if (!event->registry) continue;
    if (!CLayerModel::RegisterVariables(event->registry, 0)) return 0;
    Registry* reg = event->registry;
    for (const auto& [variable, view] : m_outputViewMap) {
      const int index = registry_find(reg, variable.c_str());
      // The view map covers the variables of all events, so a name unknown to this event is passed
      // over and is no error.
      if (index < 0 || index >= reg->numDefinedVars) continue;
      auto in = m_inputViewMap.find(variable);
      bool has_initial = in != m_inputViewMap.end() && marbo_assigned(in->second);
      if (has_initial && reg->entries[index].containerType != REG_CONTAINER_PLAIN) {
        report_errorf(nullptr, "Initial state for a structured layer variable must be zero: %s",
                      variable.c_str());
        // The entry in the model's own map is cleared, not a copy. Later events, the macro binding
        // and ResetLayerVariables then also treat the variable as having no initial state.
        in->second = kUnassignedView;
        has_initial = false;
      }
      if (!marbo_assigned(view)) {
        // With an initial state but no output view, the variable keeps what the base class
        // registered for it.
        if (has_initial) continue;
        // Neither view is assigned, so no document supplies cells. Null data with 0 rows and 0
        // columns registers the variable as an internal layer, which ResetLayerVariables zeroes in
        // later runs.
        if (registry_register_data(reg, nullptr, variable.c_str(), 0, 0, 3, nullptr) < 0)
          return marbo_failf("registering variable %s.", variable.c_str());
        continue;
      }
      if (!bind_output_view(reg, variable, view)) return 0;
    }
    if (!BindEventGlobals(event, ordinal)) return 0;
    registry_update_frame(event->registry, event->frame);
  }
  return BindMacroRegistry();
}

// The three fields are set together so that cells stays rows times cols: 200 by 300 gives 60000.
void CMarboModel::SizeMacroRegistry() {
  if (!m_pMacroRegistry) return;
  m_pMacroRegistry->rows = m_nRows;
  m_pMacroRegistry->cols = m_nCols;
  m_pMacroRegistry->cells = m_nRows * m_nCols;
}

// Binds what RegisterMacroVariables entered, in three passes: documents under their own names,
// layer variables through their views, then globals. The tests here have to agree with the ones
// there, or a name that was never entered is reported as a failure.
int CMarboModel::BindMacroRegistry() {
  SizeMacroRegistry();
  Registry* reg = m_pMacroRegistry;
  if (!reg) return 1;
  const int documents = get_document_count();
  for (int i = 0; i < documents; ++i) {
    const std::string name = get_document_name(i);
    if (name.empty()) continue;
    CRasterDoc* doc = find_document_by_name(name);
    if (!doc) return marbo_failf("Registering view variable %s: Cannot locate doc", name.c_str());
    CSRaster& layer = doc->m_raster;
    // A document of another size, or one without an entry, such as one opened after set-up, is
    // skipped without a report.
    if (static_cast<int>(layer.GetRows()) != m_nRows ||
        static_cast<int>(layer.GetCols()) != m_nCols || !has_entry(reg, name))
      continue;
    if (!bind_layer(reg, name, layer))
      return marbo_failf("Registering view variable %s for macro registry.", name.c_str());
  }
  // This pass follows the documents, so where a variable shares its name with a document, the
  // document of the variable's view is bound last.
  for (const auto& [variable, output] : m_outputViewMap) {
    std::string view = output;
    if (!marbo_assigned(view)) {
      auto in = m_inputViewMap.find(variable);
      view = in == m_inputViewMap.end() ? kUnassignedView : in->second;
    }
    if (!marbo_assigned(view) || variable.empty() || variable[0] == '$') continue;
    CRasterDoc* doc = find_document_by_name(view);
    if (!doc)
      return marbo_failf("Registering variable %s: Cannot locate viewname: %s", variable.c_str(),
                         view.c_str());
    if (!has_entry(reg, variable) || !bind_layer(reg, variable, doc->m_raster))
      return marbo_failf("Registering variable %s for macro registry.", variable.c_str());
  }
  for (const auto& [key, global] : m_globals) {
    // A document takes precedence over a global of the same name. Local globals appear here under
    // their full key, such as "rate!2", because the macro registry is shared by all events.
    if (find_document_index(key) >= 0) continue;
    if (!has_entry(reg, key))
      return marbo_failf("Registering variable %s for macro registry.", key.c_str());
    if (!BindGlobal(reg, key, global)) return 0;
  }
  registry_update_frame(reg, m_pMacroFrame);
  return 1;
}

// Only variables with neither an output nor an initial view are zeroed. They have no document to
// be prepared again, so their values would otherwise carry over from the run before.
int CMarboModel::ResetLayerVariables() {
  for (auto& [file, event] : m_events) {
    Registry* reg = event->registry;
    if (!reg) continue;
    for (const auto& [variable, view] : m_outputViewMap) {
      if (marbo_assigned(view) || !has_entry(reg, variable)) continue;
      auto in = m_inputViewMap.find(variable);
      if (in != m_inputViewMap.end() && marbo_assigned(in->second)) continue;
      if (registry_reset(reg, variable.c_str()) != 1)
        return marbo_failf("Resetting layer variable %s.", variable.c_str());
    }
  }
  return 1;
}

int CMarboModel::RebindLayer(const std::string& name) {
  auto global = m_globals.find(name);
  for (auto& [file, event] : m_events) {
    Registry* reg = event->registry;
    if (!reg) continue;
    for (const auto& [variable, output] : m_outputViewMap) {
      // A variable without an output view is matched by its own name, so a document called like
      // the variable is bound to it.
      const std::string& view = marbo_assigned(output) ? output : variable;
      if (view != name || !has_entry(reg, variable)) continue;
      if (!bind_output_view(reg, variable, view)) return 0;
    }
    if (global != m_globals.end() && has_entry(reg, name) &&
        !BindGlobal(event->registry, name, global->second))
      return 0;
    // The frame is updated for each event with a registry, even if nothing in it matched the name.
    registry_update_frame(event->registry, event->frame);
  }
  SizeMacroRegistry();
  Registry* reg = m_pMacroRegistry;
  if (!reg) return 1;
  // The index is tested first because the name may belong to a global alone, in which case having
  // no document is normal.
  CRasterDoc* doc = find_document_index(name) >= 0 ? find_document_by_name(name) : nullptr;
  if (doc && static_cast<int>(doc->m_raster.GetRows()) == m_nRows &&
      static_cast<int>(doc->m_raster.GetCols()) == m_nCols && has_entry(reg, name) &&
      !bind_layer(reg, name, doc->m_raster))
    return marbo_failf("Registering view variable %s for macro registry.", name.c_str());
  // As in BindMacroRegistry, the global is bound under this name only when no document has it.
  if (global != m_globals.end() && !doc) {
    if (!has_entry(reg, name))
      return marbo_failf("Registering variable %s for macro registry.", name.c_str());
    if (!BindGlobal(reg, name, global->second)) return 0;
  }
  registry_update_frame(reg, m_pMacroFrame);
  return 1;
}
