// The simulation model: reset, loading, set-up and the transfer of georeferences.
#include "engine/marbo_model.h"
#include "engine/marbo_util.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "expr/validate.h"
#include "raster/raster_doc.h"
#include "raster/global_var.h"
#include "runtime/error_report.h"
#include "runtime/frame.h"
#include "runtime/handles.h"
#include "runtime/input_limits.h"

namespace {

// Both members are null until marbo_set_readers is called. ReadEvents refuses to work without the
// event reader, whereas ReadMacros needs its reader only if the model has macros.
MarboReaders g_readers;

int fail(const char* text) {
  report_error(text, nullptr);
  return 0;
}

// lse_free_event empties the record but leaves the object, which ReadEvents relies on when it
// reads into the same record again. The object is therefore deleted separately.
void free_event(LandscapeEvent* event) {
  if (!event) return;
  lse_free_event(event);
  delete event;
}

}  // namespace

void marbo_set_readers(const MarboReaders& readers) { g_readers = readers; }
const MarboReaders& marbo_readers() { return g_readers; }

void marbo_free_macro(CellExpression* ce) {
  if (!ce) return;
  ce->registry = nullptr;  // the shared macro registry and frame
  ce->frame = nullptr;
  // ce_free releases only what the expression holds. ReadMacros calls it on objects it goes on
  // using, so the deletion is a step of its own.
  ce_free(ce);
  delete ce;
}

CMarboModel::CMarboModel() {
  m_nModelType = MODEL_TYPE_SIMULATION;
  m_strName = "MarboScenario";
}

CMarboModel::~CMarboModel() {
  // Unregistering comes first, so that the model is no longer registered while its events, macros
  // and globals are being freed.
  Unregister();
  FreeEvents();
  m_eventFiles.clear();
  m_macroFiles.clear();
  m_macroNames.clear();
  FreeMacros();
  FreeGlobals();
  FreeMacroState();
}

// The ordinal keeps equal names apart: "rate" declared local in the first and second events
// becomes "rate!1" and "rate!2" in m_globals.
std::string CMarboModel::LocalKey(const std::string& name, int ordinal) {
  return name + "!" + std::to_string(ordinal);
}

void CMarboModel::FreeEvents() {
  for (auto& [file, event] : m_events) free_event(event);
  m_events.clear();
}

void CMarboModel::FreeMacros() {
  for (auto& [file, ce] : m_macros) {
    auto h = m_macroHandles.find(file);
    // The handle goes before the expression is deleted, so that it never refers to freed memory.
    if (h != m_macroHandles.end()) handle_release(h->second);
    marbo_free_macro(ce);
  }
  m_macros.clear();
  m_macroHandles.clear();
}

void CMarboModel::FreeGlobals() {
  for (auto& [key, global] : m_globals) delete global;
  m_globals.clear();
}

void CMarboModel::FreeMacroState() {
  // Freeing the frame takes the registry as an argument, so the frame has to go first. Both
  // pointers are then nulled, which makes a repeated call harmless.
  if (m_pMacroFrame) registry_free_frame(m_pMacroRegistry, m_pMacroFrame);
  m_pMacroFrame = nullptr;
  if (m_pMacroRegistry) registry_free(m_pMacroRegistry);
  m_pMacroRegistry = nullptr;
}

int CMarboModel::Reset() {
  CLandscapeModel::Reset();
  FreeEvents();
  m_bResetRecordFiles = 1;
  for (const std::string& file : m_eventFiles) {
    if (m_events.count(file)) continue;  // a file listed twice has one event
    LandscapeEvent* event = new (std::nothrow) LandscapeEvent;
    if (!event) return fail("Allocating landscape event");
    m_events[file] = event;
    lse_init_event(event);
    lse_set_event_defaults(event, LSE_TYPE_EVENT);
  }
  // The macros still hold pointers to the registry and frame dropped here. ReadMacros and
  // marbo_free_macro clear those pointers before they call ce_free, and any new code that touches
  // a macro after a reset must do the same.
  FreeMacroState();
  return 1;
}

int CMarboModel::LoadModelFile(const StringVarMap* stringVars, int checkStates, int reportErrors,
                               const char* substPath) {
  Unregister();  // what was set up before is gone from now on
  m_nModelType = MODEL_TYPE_SIMULATION;
  m_eventFiles.clear();
  m_eventFileStates.clear();
  m_macroNames.clear();
  m_macroFiles.clear();
  FreeMacros();
  RemoveAll();
  m_outputViewMap.clear();
  m_nOutputMapCount = 0;
  m_accumulateList.clear();
  FreeGlobals();
  m_strMajorUnit = "Years";
  m_strMinorUnit = "Days";
  m_dUnitRatio = 365.25;
  // The default run is 100 major units long: 36525 / 365.25 = 100.
  m_dRunLength = 36525.0;
  // The result is kept until the georeference search is over, which takes place even if the reader
  // failed. A missing initial-state document then turns the answer into 0.
  const int result = ReadModel(reportErrors, substPath, checkStates, stringVars);
  // The first input document with a georeference lends it to the model.
  if (checkStates &&
      !marbo_each_document(
          m_inputViewMap,
          "Transferring georeferencing for variable %s: Cannot locate input viewname: %s",
          [this](CRasterDoc* doc) {
            // True moves on to the next document. If the model file already set a georeference, it
            // is kept and the walk merely confirms that the documents exist.
            if (m_georef.IsSet() || !doc->m_raster.IsSet()) return true;
            m_georef = doc->m_raster;
            return false;
          }))
    return 0;
  return result;
}

int CMarboModel::Setup() {
  Unregister();  // a model whose set-up fails is never run
  Reset();
  // Events come before the output layers and georeferences because reading them can add variables
  // to the view maps that the later steps walk.
  if (!ReadLandscapeEvents()) return 0;
  if (!InitOutputModels(0)) return 0;
  if (!TransferGeoreferencing()) return 0;
  // Registration is the last step, so a failure in an earlier one leaves the model unregistered.
  Register();
  return 1;
}

// Fills the event records that Reset created, validates each, and enters its layers and globals in
// the model. The reader is handed m_globals as it stands, including what earlier events have
// added.
int CMarboModel::ReadEvents() {
  if (!g_readers.event_file) return fail("No reader of landscape event files installed");
  // The validator has to be installed before lse_validate_event runs in the loop below.
  lse_set_slot_validator(ce_validate);
  if (m_nRows < 0 || m_nCols < 0 ||
      static_cast<int64_t>(m_nRows) * m_nCols > kMaxLayerCells)
    return fail("Invalid map size");
  int ordinal = 0;
  for (auto& [file, event] : m_events) {
    // Ordinals follow the key order of m_events, not the order of m_eventFiles, and count
    // switched-off events too. RegisterVariables counts the same way.
    ++ordinal;
    lse_free_event(event);
    auto state = m_eventFileStates.find(file);
    // A file without a recorded state is read without the debug checks.
    const int debug = state != m_eventFileStates.end() && state->second == MARBO_EVENT_DEBUG;
    if (g_readers.event_file(file.c_str(), event, m_nRows, m_nCols, 1, debug, &m_globals) != 1)
      return fail("Reading landscape event file!");
    if (lse_validate_event(event) != 1) return 0;
    Registry* reg = event->registry;
    if (!reg) continue;
    reg->rows = m_nRows;
    reg->cols = m_nCols;
    reg->cells = static_cast<int32_t>(static_cast<int64_t>(m_nRows) * m_nCols);
    for (int i = reg->layerStart; i < reg->layerStart + reg->numLayers; ++i) {
      const std::string name = reg->entries[i].name;
      if (name.empty()) return fail("Invalid landscape event: unnamed layer");
      // emplace leaves an existing entry alone, so views assigned by the model file survive and a
      // layer named by several events is entered once.
      m_outputViewMap.emplace(name, kUnassignedView);
      m_inputViewMap.emplace(name, kUnassignedView);
    }
    for (int i = reg->aspatialStart; i < reg->aspatialStart + reg->numAspatials; ++i) {
      const RegistryEntry& entry = reg->entries[i];
      const std::string name = entry.name;
      if (name.empty()) return fail("Invalid landscape event: unnamed global variable");
      const std::string key = registry_is_local(reg, name.c_str()) ? LocalKey(name, ordinal) : name;
      auto found = m_globals.find(key);
      if (found != m_globals.end()) {
        // The first event to name a global fixes its depth. A later one may ask for less but not
        // more: depth 5 serves an event with 3 channels, depth 3 does not serve one with 5.
        if (found->second->GetDepth() < entry.numChannels)
          return fail(
              "Two landscape events cannot have different dimensions for the same global variable");
        continue;
      }
      // For a global the entry's lower bound carries the row length: 4.0 gives rows of 4, and
      // anything below 1 gives 1.
      const int rowLength = entry.lowerBound >= 1.0 ? static_cast<int>(entry.lowerBound) : 1;
      CGlobalVar* global =
          new (std::nothrow) CGlobalVar(entry.numChannels, GLOBAL_VAR_LOCAL, 0, rowLength, 0);
      // The object can exist although its value array could not be allocated. Deleting covers both
      // cases, since deleting null does nothing.
      if (!global || !global->GetValueArray()) {
        delete global;
        return fail("Memory allocation failed for Global Variable. You need more memory");
      }
      m_globals[key] = global;
    }
  }
  return 1;
}

// Enters names and shapes only; the cells and values are attached later by BindMacroRegistry.
// Layer variables come first, then documents whose names are still free, then globals.
int CMarboModel::RegisterMacroVariables() {
  // Registration receives the address of m_pMacroRegistry and may change it, so always reach the
  // registry through the member and keep no copy across calls.
  auto add_layer = [this](const std::string& name) {
    return registry_register_variable(&m_pMacroRegistry, name.c_str(), REG_VAR_LAYER,
                                      REG_CONTAINER_PLAIN, 1, 1, 1, 0) >= 0;
  };
  for (const auto& [variable, output] : m_outputViewMap) {
    std::string view = output;
    if (!marbo_assigned(view)) {
      auto in = m_inputViewMap.find(variable);
      if (in != m_inputViewMap.end()) view = in->second;
    }
    if (!marbo_assigned(view) || variable.empty() || variable[0] == '$') continue;
    if (!find_document_by_name(view))
      return marbo_failf("Registering variable %s: Cannot locate viewname: %s", variable.c_str(),
                         view.c_str());
    if (!add_layer(variable))
      return marbo_failf("Registering variable %s for macro registry.", variable.c_str());
  }
  const int documents = get_document_count();
  for (int i = 0; i < documents; ++i) {
    const std::string name = get_document_name(i);
    if (name.empty() || registry_find(m_pMacroRegistry, name.c_str()) >= 0) continue;
    CRasterDoc* doc = find_document_by_name(name);
    if (!doc) return marbo_failf("Registering view variable %s: Cannot locate doc", name.c_str());
    // Macros work on the model's grid, so a document of another size is left out and is no error.
    if (static_cast<int>(doc->m_raster.GetRows()) != m_nRows ||
        static_cast<int>(doc->m_raster.GetCols()) != m_nCols)
      continue;
    if (!add_layer(name))
      return marbo_failf("Registering view variable %s for macro registry.", name.c_str());
  }
  for (const auto& [key, global] : m_globals) {
    if (find_document_index(key) >= 0) continue;
    if (registry_register_variable(&m_pMacroRegistry, key.c_str(), REG_VAR_ASPATIAL,
                                   REG_CONTAINER_PLAIN, global->GetDepth(), global->GetRowLength(),
                                   1, 0) < 0)
      return marbo_failf("Registering variable %s for macro registry.", key.c_str());
    // The constant mark is set here, before the macros are read against this registry.
    if (global->IsConstant()) registry_set_global_mode(m_pMacroRegistry, key.c_str(), 1);
  }
  return 1;
}

int CMarboModel::ReadMacros() {
  if (!m_macros.empty() && !g_readers.cell_expression_file)
    return fail("No reader of cell-expression files installed");
  for (auto& [file, ce] : m_macros) {
    // Cleared before ce_free because the registry and frame are shared, and those from an earlier
    // set-up are already gone.
    ce->registry = nullptr;
    ce->frame = nullptr;
    // Copied because ce_free releases the expression's own name. The copy restores it when the
    // reader sets none, and it also finds the macro's global below.
    const std::string name = ce->name ? ce->name : "";
    ce_free(ce);
    ce->registry = m_pMacroRegistry;
    const int read =
        g_readers.cell_expression_file(file.c_str(), ce, m_nRows, m_nCols, 1, &m_globals, 1);
    m_pMacroRegistry = ce->registry;  // the reader may have re-created it
    if (!ce->name && !name.empty()) ce->name = strdup(name.c_str());  // the macro's own name
    if (read != 1) return fail("Reading macro file!");
    auto global = m_globals.find(name);
    auto handle = m_macroHandles.find(file);
    if (global != m_globals.end()) {
      // The macro's global gets one element per consequent and at least one: 3 consequents give
      // depth 3, none gives depth 1. Only element 0 receives the handle, as both initial and
      // current value.
      const int depth = ce->consequent.count > 0 ? ce->consequent.count : 1;
      if (!global->second->Allocate(depth, 1, 0)) return fail("Resizing macro");
      const double id = handle != m_macroHandles.end() ? handle->second : 0.0;
      global->second->SetInitialValue(0, id);
      global->second->SetValue(0, id);
    }
    if (ce_validate(ce, 0, 0, 0) != 1) return 0;
  }
  return 1;
}

// The steps build on each other: events supply the layers and globals, these fill the macro
// registry, and the macros are read against it.
int CMarboModel::ReadLandscapeEvents() {
  if (!ReadEvents()) return 0;
  FreeMacroState();
  m_pMacroRegistry = registry_create(0, 0, 0, 0, 0, 0, 0, 0, 0);
  if (!m_pMacroRegistry) return fail("Creating macro registry; memory problem");
  SizeMacroRegistry();
  if (!RegisterMacroVariables()) return 0;
  if (!ReadMacros()) return 0;
  // The frame is made only after the last macro has been read, because a reader may still
  // re-create the registry the frame is built from.
  m_pMacroFrame = registry_make_frame(m_pMacroRegistry);
  if (!m_pMacroFrame) return fail("Macro state; memory problem");
  for (auto& [file, ce] : m_macros) {
    // Assigned to all macros again, since one read early may hold a registry that a later read
    // replaced.
    ce->registry = m_pMacroRegistry;
    ce->frame = m_pMacroFrame;
  }
  return 1;
}

int CMarboModel::TransferGeoreferencing() {
  if (!marbo_each_document(
          m_inputViewMap,
          "Transferring georeferencing for variable %s: Cannot locate input viewname: %s",
          [this](CRasterDoc* doc) {
            // The cast limits the assignment to the georeference, so the document's cells stay as
            // they are. A document that has its own georeference keeps it.
            if (!doc->m_raster.IsSet()) static_cast<CGeoreference&>(doc->m_raster) = m_georef;
          }))
    return 0;
  for (const auto& [variable, view] : m_outputViewMap) {
    if (!marbo_assigned(view)) continue;
    CRasterDoc* out = find_document_by_name(view);
    if (!out)
      return marbo_failf(
          "Transferring georeferencing for variable %s: Cannot locate output viewname: %s",
          variable.c_str(), view.c_str());
    auto in = m_inputViewMap.find(variable);
    // A layer that is its own initial state needs no copy. Otherwise the initial state's
    // georeference replaces the output's, even if the output already had one.
    if (in != m_inputViewMap.end() && marbo_assigned(in->second) && in->second != view) {
      CRasterDoc* doc = find_document_by_name(in->second);
      if (!doc)
        return marbo_failf(
            "Transferring georeferencing for variable %s: Cannot locate input viewname: %s",
            variable.c_str(), in->second.c_str());
      static_cast<CGeoreference&>(out->m_raster) = doc->m_raster;
    }
    // Last resort for outputs still without a georeference, for instance those with no initial
    // state: they take the model's.
    if (!out->m_raster.IsSet()) static_cast<CGeoreference&>(out->m_raster) = m_georef;
  }
  return 1;
}
