// Actions of the simulation-model statements: record file, time units, output frequency,
// event files, view maps, spatial constants and variables, output bounds, periodic output,
// external string variables and macros.
#include "lang/model_statements.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/marbo_model.h"
#include "lang/model_parse_state.h"
#include "raster/global_var.h"
#include "raster/raster_doc.h"
#include "runtime/cell_types.h"
#include "runtime/error_report.h"
#include "runtime/handles.h"

namespace {

const char* kNotMarbo = "Marbo Model elements found in non-Marbo model file";

// Keeps the names in order of first use, without duplicates. A null model is accepted, so callers
// can pass the result of model_marbo unchecked.
void add_accumulated(CMarboModel* m, const std::string& name) {
  if (!m) return;
  auto& list = m->m_accumulateList;
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
}

// The counter counts assignments, not distinct variables: mapping one variable twice leaves one
// map entry, holding the later view, but adds 2. model_view_end compares this counter with the
// declared number.
void map_output(ModelParser* mp, const std::string& variable, const std::string& view) {
  if (mp->facets.output_views) (*mp->facets.output_views)[variable] = view;
  if (CMarboModel* m = model_marbo(mp)) ++m->m_nOutputMapCount;
}

// Input counterpart of map_output; here the map and the counter both live in the layer part, so
// without one nothing is recorded.
void map_input(ModelParser* mp, const std::string& variable, const std::string& view) {
  if (!mp->facets.layer) return;
  mp->facets.layer->m_inputViewMap[variable] = view;
  ++mp->facets.layer->m_nInputMapCount;
}

// The layer of an output view gets a range (and an initial value) and new cells. -1 stops the
// parse (with the result 0) when the cells cannot be made; a missing document is no error.
int apply_range(ModelParser* mp, const std::string& view, int lo, int hi, const double* init) {
  CRasterDoc* doc = find_document_by_name(view);
  if (!doc || view.empty()) return 1;
  doc->m_raster.SetRange(lo, hi);
  // A null init leaves the layer's present initial value in place.
  if (init) doc->m_raster.SetInitialValue(*init);
  if (!doc->m_raster.Allocate()) {
    mp->stop_code = 0;
    return -1;
  }
  return 1;
}

// An entry with an empty view name counts as not assigned.
bool has_view(const ViewMap* map, const std::string& variable) {
  if (!map) return false;
  auto it = map->find(variable);
  return it != map->end() && !it->second.empty();
}

// Gives an empty string past the end of the tuple, so messages can quote element 0 even when the
// tuple is empty.
const char* element(ModelParser* mp, int i) { return i < mp->name_count ? mp->names[i] : ""; }

// An omitted tuple element still gets a map entry, under the placeholder view.
std::string or_unassigned(const char* view) { return *view ? view : kUnassignedView; }

}  // namespace

// Null both for a missing model and for one of another class, so each caller has to test the
// result.
CMarboModel* model_marbo(ModelParser* mp) { return dynamic_cast<CMarboModel*>(mp->model); }

// Block headers call this to report a missing permission once; the entries of the block then test
// the permission flag themselves and skip silently.
bool model_sim_allowed(ModelParser* mp) {
  if (mp->allow.simulation) return true;
  model_yyerror(mp, &mp->scan, kNotMarbo);
  return false;
}

// The name is simply appended to the base folder, without going through model_resolve_file_name.
void model_sim_record_file(ModelParser* mp, const char* name) {
  if (CMarboModel* m = model_marbo(mp)) m->m_strRecordFile = std::string(mp->base_folder) + name;
}

// A null length means the statement gave none, and the run length already set is kept.
void model_sim_time_units(ModelParser* mp, const char* minor, const char* major, double ratio,
                          const double* length) {
  CMarboModel* m = model_marbo(mp);
  if (!m) return;
  m->m_strMinorUnit = minor;
  m->m_strMajorUnit = major;
  m->m_dUnitRatio = ratio;
  if (length) m->m_dRunLength = *length;
}

// Uses the base model rather than model_marbo, so the setting applies to other model classes too.
void model_output_frequency(ModelParser* mp, double frequency) {
  if (mp->model) mp->model->m_dOutputFrequency = frequency;
}

void model_events_header(ModelParser* mp) { model_sim_allowed(mp); }

// A file named twice is listed twice, but its state is keyed by the resolved path, so the later
// state holds for both. An entry that fails is dropped and the parse continues.
void model_event_entry(ModelParser* mp, const char* path, int state) {
  if (!mp->allow.simulation) return;
  if (!*path) {
    model_errorf(mp, "Invalid landscape event file: %s", path);
    return;
  }
  char resolved[MODEL_PATH_MAX + 1];
  if (model_resolve_file_name(mp, path, resolved, sizeof resolved) < 0) return;
  CMarboModel* m = model_marbo(mp);
  if (!m) return;
  m->m_eventFiles.push_back(resolved);
  m->m_eventFileStates[resolved] = state;
}

// Sets the direction and the declared count that the entries and model_view_end rely on. Only the
// output direction is checked here; view_allowed reports a refused input map.
void model_view_header(ModelParser* mp, bool output, bool counted, double declared) {
  mp->sim.view_output = output;
  mp->sim.view_counted = counted;
  mp->sim.view_declared = saturate_to_int32(declared);
  if (output) model_sim_allowed(mp);
}

// Checks the model's running assignment counter only if the header gave a count, and merely logs a
// difference. Resetting the flags returns later entries to the input direction.
void model_view_end(ModelParser* mp) {
  if (mp->sim.view_counted) {
    CMarboModel* m = model_marbo(mp);
    const int count = mp->sim.view_output
                          ? (m ? m->m_nOutputMapCount : 0)
                          : (mp->facets.layer ? mp->facets.layer->m_nInputMapCount : 0);
    if (count != mp->sim.view_declared) {
      char line[96];
      std::snprintf(line, sizeof line, "Found %d map assignments, not %d\n", count,
                    mp->sim.view_declared);
      log_text(line);
    }
  }
  mp->sim.view_output = false;
  mp->sim.view_counted = false;
}

// A refused output map is silent because model_view_header has reported it; a refused input map is
// reported here, at each entry.
static bool view_allowed(ModelParser* mp) {
  if (mp->sim.view_output) return mp->allow.simulation;
  if (mp->allow.layer) return true;
  model_yyerror(mp, &mp->scan, "Layer Model elements found in non-layer model file");
  return false;
}

// An accumulator on an input view hands back the result of model_errorf, which may stop the parse.
// An empty name is reported too, but answered with 1, so reading goes on with the next entry.
int model_view_entry(ModelParser* mp, const char* variable, const char* view, bool accumulate) {
  if (!mp->sim.view_output && accumulate)
    return model_errorf(mp,
                        "Invalid variable-view mapping: %s = %s. Accumulators can only be "
                        "specified for output views.",
                        variable, view);
  if (!view_allowed(mp)) return 1;
  if (!*variable || !*view) {
    model_errorf(mp,
                 mp->sim.view_output ? "Invalid variable-output view mapping: %s = %s"
                                     : "Invalid variable-view mapping: %s = %s",
                 variable, view);
    return 1;
  }
  if (mp->sim.view_output) {
    map_output(mp, variable, view);
    if (accumulate) add_accumulated(model_marbo(mp), variable);
  } else {
    map_input(mp, variable, view);
  }
  return 1;
}

// Spreads a tuple over several variables: element 0 belongs to the variable itself and element i
// to model_derived_name(variable, i). Three elements thus map the variable and its derived names 1
// and 2.
int model_view_tuple(ModelParser* mp, const char* variable, bool accumulate) {
  if (!mp->sim.view_output && accumulate) {
    const int r = model_errorf(mp,
                               "Invalid variable-view mapping: %s = %s. Accumulators can only "
                               "be specified for output views.",
                               variable, element(mp, 0));
    // The tuple is cleared only after the message, which quotes its first element; every way out
    // clears it for the next statement.
    model_tuple_clear(mp);
    return r;
  }
  if (view_allowed(mp)) {
    for (int i = 0; i < mp->name_count; ++i) {
      const std::string name = i == 0 ? std::string(variable) : model_derived_name(variable, i);
      if (i == 0 && !*variable) {
        model_errorf(mp,
                     mp->sim.view_output ? "Invalid variable-output view mapping: %s = %s"
                                         : "Invalid variable-view mapping: %s = %s",
                     variable, element(mp, 0));
        continue;
      }
      if (mp->sim.view_output) map_output(mp, name, or_unassigned(element(mp, i)));
      else map_input(mp, name, or_unassigned(element(mp, i)));
    }
    // Only the variable itself is entered as accumulated, not the derived names of the other
    // elements.
    if (accumulate && mp->sim.view_output && *variable) add_accumulated(model_marbo(mp), variable);
  }
  model_tuple_clear(mp);
  return 1;
}

// Constants need the layer permission and variables the simulation permission. The message comes
// once here, and the entry routines then skip their work quietly.
void model_spatial_header(ModelParser* mp, bool variables) {
  if (variables) model_sim_allowed(mp);
  else if (!mp->allow.layer)
    model_yyerror(mp, &mp->scan, "Layer Model elements found in non-layer model file");
}

// A constant may not take a name that already has an input view or, in simulation models, an
// output view. The check must run before map_input, which would overwrite the earlier view.
static int constant_checks(ModelParser* mp, const std::string& variable, const char* view) {
  if (has_view(mp->facets.layer ? &mp->facets.layer->m_inputViewMap : nullptr, variable))
    return model_errorf(mp,
                        "Invalid spatial constant specification (layer name already specified): "
                        "%s = %s",
                        variable.c_str(), view);
  if (mp->allow.simulation && has_view(mp->facets.output_views, variable))
    return model_errorf(mp,
                        "Invalid spatial constant specification (layer name already specified "
                        "as a spatial variable): %s = %s",
                        variable.c_str(), view);
  return 1;
}

int model_spatial_constant(ModelParser* mp, const char* variable, const char* view, int form) {
  if (!mp->allow.layer) return 1;
  if (!*variable || !*view) {
    const int r =
        model_errorf(mp, "Invalid spatial constant specification: %s = %s", variable, view);
    // Only form 1 passes on the result of the error report; for the other forms the parse
    // continues.
    return form == 1 ? r : 1;
  }
  if (constant_checks(mp, variable, view) < 0) return -1;
  map_input(mp, variable, view);
  return 1;
}

// Stops at the first clash, leaving the elements before it mapped. Each element is checked against
// the map as it stands, including entries made earlier in this loop.
int model_spatial_constant_tuple(ModelParser* mp, const char* variable) {
  int result = 1;
  if (mp->allow.layer) {
    for (int i = 0; i < mp->name_count && result > 0; ++i) {
      if (i == 0 && !*variable) {
        model_errorf(mp, "Invalid spatial constant specification: %s = %s", variable,
                     element(mp, 0));
        continue;
      }
      const std::string name = i == 0 ? std::string(variable) : model_derived_name(variable, i);
      result = constant_checks(mp, name, element(mp, i));
      if (result > 0) map_input(mp, name, or_unassigned(element(mp, i)));
    }
  }
  model_tuple_clear(mp);
  return result;
}

// In form 1 the output view has a name of its own; otherwise the variable's name serves for both.
// The variable is mapped first, then the layer called out receives its range and cells.
int model_spatial_variable(ModelParser* mp, const char* variable, const char* view, int lo, int hi,
                           const double* init, const char* input_view, bool accumulate, int form) {
  if (!mp->allow.simulation) return 1;
  const bool named = form == 1;
  const std::string out = named ? view : variable;
  // An empty input view is an error only in form 1; in the other form it becomes the placeholder
  // view below.
  if (!*variable || (named && !*view) || (input_view && named && !*input_view)) {
    if (input_view && named)
      model_errorf(mp, "Invalid spatial variable specfication: %s = %s <= %s", variable, view,
                   input_view);
    else if (input_view)
      model_errorf(mp, "Invalid spatial variable specification: %s = %s <- $s", variable, variable);
    else model_errorf(mp, "Invalid spatial variable specification: %s = %s", variable, out.c_str());
    return 1;
  }
  if (input_view) map_input(mp, variable, or_unassigned(input_view));
  map_output(mp, variable, out);
  if (accumulate) add_accumulated(model_marbo(mp), variable);
  // With an input view the given initial value is ignored.
  return apply_range(mp, out, lo, hi, input_view ? nullptr : init);
}

int model_spatial_variable_tuples(ModelParser* mp, const char* variable, bool two_tuples,
                                  bool accumulate) {
  if (mp->allow.simulation) {
    // Two tuples arrive joined in one name list, outputs first, and must be of equal length. With
    // six names h is 3, so element 1 takes its output view from names[1] and its input view from
    // names[4].
    const int h = two_tuples ? mp->name_count / 2 : mp->name_count;
    for (int i = 0; i < h; ++i) {
      if (i == 0 && !*variable) {
        model_errorf(mp, "Invalid spatial variable specification: %s = %s", variable,
                     element(mp, 0));
        continue;
      }
      const std::string name = i == 0 ? std::string(variable) : model_derived_name(variable, i);
      map_output(mp, name, or_unassigned(element(mp, i)));
      if (two_tuples) map_input(mp, name, or_unassigned(element(mp, h + i)));
    }
    if (accumulate && *variable) add_accumulated(model_marbo(mp), variable);
  }
  model_tuple_clear(mp);
  return 1;
}

void model_bounds_header(ModelParser* mp, bool counted, double declared) {
  mp->sim.bounds_counted = counted;
  mp->sim.bounds_declared = saturate_to_int32(declared);
  model_sim_allowed(mp);
}

// A difference is only logged. The count covers entries with a view name, whether or not a
// document of that name exists.
void model_bounds_end(ModelParser* mp) {
  if (mp->sim.bounds_counted && mp->bounds_counter != mp->sim.bounds_declared) {
    char line[96];
    std::snprintf(line, sizeof line, "Found %d output bounds, not %d\n", mp->bounds_counter,
                  mp->sim.bounds_declared);
    log_text(line);
  }
  mp->sim.bounds_counted = false;
}

int model_bounds_entry(ModelParser* mp, const char* view, int lo, int hi) {
  if (!mp->allow.simulation) return 1;
  if (!*view) {
    model_errorf(mp, "Invalid variable for output bounds: %s", view);
    return 1;
  }
  // Counted before the layer is looked up, so that a missing document does not upset the
  // comparison in model_bounds_end.
  ++mp->bounds_counter;
  return apply_range(mp, view, lo, hi, nullptr);
}

void model_freq_header(ModelParser* mp) { model_sim_allowed(mp); }

// The period comes either from the number or from a global variable, which must already be in the
// globals map when this entry is read.
int model_freq_entry(ModelParser* mp, const char* view, double frequency, const char* global,
                     bool file_given, const char* path, int format, int compressed, bool relative) {
  if (!mp->allow.simulation) return 1;
  if (!*view) {
    model_errorf(mp, "Invalid variable for output spec: %s", view);
    return 1;
  }
  CGlobalVar* source = nullptr;
  if (global) {
    if (!*global) {
      model_errorf(mp, "Invalid specification for global variable/constant: %s", global);
      return 1;
    }
    auto it = mp->facets.globals ? mp->facets.globals->find(global) : GlobalVarMap::iterator{};
    // The null test has to come first: without a map the iterator is only a placeholder and must
    // not be compared.
    if (!mp->facets.globals || it == mp->facets.globals->end()) {
      model_errorf(mp, "Non-existent global variable specified for raster output frequency: %s",
                   global);
      return 1;
    }
    source = it->second;
  }
  CRasterDoc* doc = find_document_by_name(view);
  if (!doc) return 1;
  // Exactly one source is active: a global sets the fixed period to 0, and a plain number stores a
  // null variable, which removes one set by an earlier entry.
  doc->m_dOutputPeriod = global ? 0.0 : frequency;
  doc->m_pOutputPeriodVar = source;
  doc->m_strOutputPath = path;
  doc->m_nOutputFormat = format;
  doc->m_nOutputOption = compressed;
  doc->SetOutputPath(file_given ? 1 : 0, relative ? 1 : 0);
  return 1;
}

// No permission is asked for, as external string variables are accepted in every model type.
void model_external_header(ModelParser*) {}

// A value supplied from outside wins over the default in the file. With neither, the error is
// reported and the parse goes on with an empty string.
int model_external_entry(ModelParser* mp, const char* name, const char* value) {
  if (!*name || (value && !*value)) {
    if (value)
      model_errorf(mp, "Invalid specification for external (script) variable: $%s$ = %s", name,
                   value);
    else model_errorf(mp, "Invalid specification for external (script) variable: $%s$", name);
    return 1;
  }
  if (!mp->model) return 1;
  StringVarMap& map = mp->model->m_stringVarMap;
  // Tested before anything is stored, so a repeated declaration leaves the first value untouched.
  if (map.count(name))
    return model_errorf(mp, "Multiple specifications for external (script) variable: %s", name);
  const std::string* given = nullptr;
  if (mp->string_vars) {
    auto it = mp->string_vars->find(name);
    if (it != mp->string_vars->end()) given = &it->second;
  }
  if (given) {
    map[name] = *given;
  } else if (value) {
    map[name] = value;
  } else {
    model_errorf(
        mp, "External (script) variable must be externally defined: $%s$ (no default value)", name);
    // The entry is made even after the error, so a second declaration of the name is still caught
    // as a duplicate.
    map[name] = "";
  }
  return 1;
}

void model_macros_header(ModelParser* mp) { model_sim_allowed(mp); }

// Makes a macro available as a global constant whose value is the handle of its cell expression.
// The name must be new among the globals and the resolved file new among the macros, so one file
// serves one macro. Nothing is allocated until these checks have passed.
int model_macro_entry(ModelParser* mp, const char* name, const char* path) {
  if (!mp->allow.simulation) return 1;
  CMarboModel* m = model_marbo(mp);
  if (!*name) return model_errorf(mp, "Invalid specification for macro: %s", name);
  if (!m) return 1;
  if (m->m_globals.count(name))
    return model_errorf(mp, "Multiple specifications for macro: %s", name);
  char resolved[MODEL_PATH_MAX + 1];
  if (model_resolve_file_name(mp, path, resolved, sizeof resolved) < 0) return -1;
  if (m->m_macros.count(resolved))
    return model_errorf(mp, "Multiple specifications for macro: %s", name);
  CGlobalVar* constant = new (std::nothrow) CGlobalVar(1, GLOBAL_VAR_CONSTANT, 0, 1, 0);
  // The value array is tested as well, because the object can exist without its storage; deleting
  // a null pointer is harmless.
  if (!constant || !constant->GetValueArray()) {
    delete constant;
    return model_errorf(
        mp, "Memory allocation failed for Global Variable/Constant. You need more memory.");
  }
  CellExpression* ce = new (std::nothrow) CellExpression;
  if (!ce || ce_init(ce, name) != 1) {
    delete ce;
    delete constant;
    return model_errorf(mp, "Allocating memory for macro");
  }
  const double id = handle_create(HandleType::CellExpression, ce);
  // A handle of 0 means failure. Once ce_init has succeeded the expression is released through
  // marbo_free_macro instead of a plain delete.
  if (id == 0.0) {
    marbo_free_macro(ce);
    delete constant;
    return model_errorf(mp, "Allocating memory for macro");
  }
  // Registration waits until every step that reports a failure is done, so a failed macro leaves
  // no trace in the model. Names and files are appended together and share an index, while the
  // expression and its handle are keyed by the resolved path.
  m->m_macroNames.push_back(name);
  m->m_macroFiles.push_back(resolved);
  m->m_macros[resolved] = ce;
  m->m_macroHandles[resolved] = id;
  constant->SetValue(0, id);
  // The initial value gets the handle too, so that current and initial value agree.
  constant->SetInitialValue(0, id);
  m->m_globals[name] = constant;
  return 1;
}
