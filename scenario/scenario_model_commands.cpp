/*
 * Applies script values to the loaded model and its layers: dimension overrides, global variables,
 * layers read from files, and string variables. scenario_model_command checks that an application
 * and a model are present and that the parameters are valid before it dispatches; the routines
 * rely on this and use all three without further tests. An assignment goes to a global variable if
 * one has the name, and is otherwise turned into a layer load that ends in model_file. A result of
 * 0 means the command failed.
 */
#include "scenario/scenario_model_commands.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

#include "app/app_ports.h"
#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "engine/marbo_model.h"
#include "lang/model_driver.h"
#include "raster/global_var.h"
#include "raster/raster_doc.h"
#include "runtime/cell_types.h"
#include "runtime/error_report.h"
#include "scenario/scenario_command_list.h"
#include "scenario/scenario_document_commands.h"
#include "scenario/scenario_expr.h"
#include "scenario/scenario_params.h"

namespace {

// The application the program installed.
const ScenarioDocumentAccess& bound() { return scenario_document_access(); }

// The global variable of that name of the loaded model, or null.
CGlobalVar* find_global(const std::string& name) {
  // Null covers both a missing map and an unknown name. The map comes through the callback that
  // scenario_install_document_access sets up.
  const GlobalVarMap* globals = scenario_model_globals();
  if (globals == nullptr) return nullptr;
  auto it = globals->find(name);
  return it != globals->end() ? it->second : nullptr;
}

const StringVarMap* string_variables() {
  return g_pCurrentScenario ? g_pCurrentScenario->m_pStringVariables : nullptr;
}

// The scale raster reading applies while a MODEL FILE runs; a value beyond float is clamped.
float scale_of(double v) {
  // NaN has to leave early, since fmin and fmax prefer the other operand and would turn it into
  // FLT_MAX.
  if (std::isnan(v)) return static_cast<float>(v);
  // The clamp comes before the cast because converting a double beyond the range of float is
  // undefined; 1e300 becomes FLT_MAX.
  return static_cast<float>(std::fmax(-FLT_MAX, std::fmin(FLT_MAX, v)));
}

enum class Axis { ROWS, COLS };

int32_t layer_count(const CRasterDoc* layer, Axis axis) {
  return static_cast<int32_t>(axis == Axis::ROWS ? layer->m_raster.GetRows()
                                                 : layer->m_raster.GetCols());
}

// ROWS and COLS: a layer's count, or a number.
int set_dimension(CScenarioCommand& c, Axis axis) {
  // The reference picks the field once, so each path below writes the override of the requested
  // axis.
  int32_t& override =
      axis == Axis::ROWS ? bound().app->m_nRowsOverride : bound().app->m_nColsOverride;
  const CScenarioExpr* p = c.m_params[0];
  // A parameter that is not a name can only be a number. A name is tried as a layer first and then
  // evaluated as a number, so a layer hides a numeric meaning of the same name.
  if (p->m_kind != CScenarioExpr::NAME) {
    int32_t count;
    if (!scenario_param_integer(c, 0, &count)) return 0;
    override = count;
    return 1;
  }
  std::string name;
  if (!scenario_param_string(c, 0, &name)) return 0;
  if (const CRasterDoc* layer = find_document_by_name(name)) {
    override = layer_count(layer, axis);
    return 1;
  }
  double v;
  if (!scenario_param_number(c, 0, &v)) {
    report_errorf(nullptr, "Error: cannot find file for model dimension specification: %s",
                  name.c_str());
    return 0;
  }
  override = saturate_to_int32(v);
  return 1;
}

// DIMENSIONS: rows and columns, or both from one layer.
int set_dimensions(CScenarioCommand& c) {
  CMarboApp& app = *bound().app;
  const CScenarioExpr* first = c.m_params[0];
  // A name as the first parameter settles both counts. It must be an open layer; unlike ROWS and
  // COLS, it is not tried as a number.
  if (first->m_kind == CScenarioExpr::NAME) {
    std::string name;
    if (!scenario_param_string(c, 0, &name)) return 0;
    const CRasterDoc* layer = find_document_by_name(name);
    if (layer == nullptr) {
      report_errorf(nullptr, "Error: cannot find file for model dimension specification: %s",
                    name.c_str());
      return 0;
    }
    app.m_nRowsOverride = layer_count(layer, Axis::ROWS);
    app.m_nColsOverride = layer_count(layer, Axis::COLS);
    return 1;
  }
  // One number alone names no columns: refused rather than guessed.
  if (c.m_params.size() < 2) {
    report_error("Error: DIMENSIONS needs a layer name, or both rows and columns", nullptr);
    return 0;
  }
  int32_t rows, cols;
  // Both numbers are evaluated before either is stored, so a bad second one does not leave a
  // half-changed pair.
  if (!scenario_param_integer(c, 0, &rows) || !scenario_param_integer(c, 1, &cols)) return 0;
  app.m_nRowsOverride = rows;
  app.m_nColsOverride = cols;
  return 1;
}

// MODEL FILE, code 4 (file, scale) and code 5 (layer name, file, scale).
int model_file(CScenarioCommand& c, int in_schedule) {
  CMarboApp& app = *bound().app;
  std::string layer, file;
  if (!scenario_param_string(c, 0, &layer)) return 0;
  // With three parameters they are layer, file and scale. With two, the file name doubles as the
  // layer name. The scale is the last one in both forms.
  if (c.m_params.size() == 3) {
    if (!scenario_param_string(c, 1, &file)) return 0;
  } else {
    file = layer;
  }
  double scale;
  if (!scenario_param_number(c, c.m_params.size() - 1, &scale)) return 0;

  CRasterDoc* existing = find_document_by_name(layer);
  // Documents are made on the user-interface thread only.
  if (existing == nullptr && in_schedule) {
    report_errorf(nullptr, "Error: MODEL FILE cannot open a new layer in a SCHEDULE body: %s",
                  layer.c_str());
    return 0;
  }
  // The scale is application state that holds only while the file is read. No return may be placed
  // between here and the reset to 1, or later reads would be scaled too.
  app.m_fModelScale = scale_of(scale);
  CVornDoc* doc = nullptr;
  int opened = 1;
  if (existing != nullptr) {
    // The raster is marked invalid before the reload and becomes valid again only after a
    // successful one, so a failed reload leaves it invalid.
    existing->m_raster.SetValid(0);
    auto* reloaded = dynamic_cast<CVornDoc*>(existing);
    if (reloaded != nullptr && reloaded->OpenFile(file, in_schedule ? 2 : 1)) doc = reloaded;
  } else {
    CMarboDoc* made = nullptr;
    opened = app.OpenDocumentFile(file, &made);
    doc = made;
  }
  app.m_fModelScale = 1.0f;
  // This can be true only for a new layer. A reload that fails is reported further down and gives
  // 1.
  if (!opened) {
    report_errorf(nullptr, "Error opening file: %s", file.c_str());
    return 0;
  }
  if (doc != nullptr) {
    // A running simulation reads the reloaded cells once the model has bound them afresh.
    if (in_schedule) model_file_port().Model()->RebindLayer(layer);
    else if (layer != file) doc->Rename(layer);
    // The raster is declared valid only after the rebinding or renaming is done.
    doc->m_raster.SetValid(1);
    doc->m_raster.SetModified(1);
  } else if (existing != nullptr) {
    report_errorf(nullptr, "ERROR invalid command or file name: %s", file.c_str());
  }
  return 1;
}

// Output variables take no values from a script: 1 when refused (reported).
int refuses_values(const std::string& name, const CGlobalVar* var) {
  if (var->GetKind() != GLOBAL_VAR_OUTPUT) return 0;
  report_errorf(nullptr, "ERROR cannot override global output variables: %s.", name.c_str());
  return 1;
}

// Reads the variable's values from the table file that the second parameter names; the parser
// reports its own failures, and any read gives 1.
int reload_global(CScenarioCommand& c, const std::string& name, CGlobalVar* var, int sequenced) {
  std::string file;
  if (!scenario_param_string(c, 1, &file)) {
    report_errorf(nullptr,
                  "ERROR invalid override for global variable/constant: %s. Invalid file name",
                  name.c_str());
    return 0;
  }
  // A null variable map is passed when no command list is running. The last argument is 1 for the
  // SEQUENCED form and 0 for a plain assignment.
  ParseModel(file.c_str(), "", MODEL_TYPE_SIMULATION, model_file_port().Model(), 1, 1,
             string_variables(), 0, var, sequenced);
  return 1;
}

int assign_global(CScenarioCommand& c, const std::string& name, CGlobalVar* var) {
  if (var->IsConstant())
    report_errorf(nullptr,
                  "WARNING re-assigning global constants has no effect (use external script "
                  "variables as input to the .mrb file): %s.",
                  name.c_str());
  if (refuses_values(name, var)) return 0;
  const CScenarioExpr* target = c.m_params[0];
  // There are three forms: one number for one element, one file name for a table, or as many
  // numbers as the variable has elements.
  const size_t values = c.m_params.size() - 1;
  if (values == 1) {
    // Without an index, element 0 is meant, also for a variable with several elements.
    double at = 0.0;
    if (target->m_pLeft != nullptr && !target->m_pLeft->EvalNumber(g_pCurrentScenario, &at, 1, 1)) {
      report_errorf(nullptr, "ERROR unable to interpret index: %s.", name.c_str());
      return 0;
    }
    // Saturation comes before the bounds test, so an enormous index stays out of range and cannot
    // wrap round to a valid one. The test also applies when the value turns out to be a file name.
    const int32_t index = saturate_to_int32(at);
    if (index < 0 || index >= var->GetDepth()) {
      report_errorf(nullptr,
                    "ERROR out of bound index for global variable/constant: %s. Valid range: "
                    "%d. Index: %d",
                    name.c_str(), var->GetDepth(), index);
      return 0;
    }
    const CScenarioExpr* value = c.m_params[1];
    double v;
    // A value that evaluates as a number is stored as both the current and the initial value, so
    // the two agree. Anything else is taken as the name of a table file.
    if (value->EvalNumber(g_pCurrentScenario, &v, 0, 1)) {
      var->SetValue(index, v);
      var->SetInitialValue(index, v);
      return 1;
    }
    return reload_global(c, name, var, 0);
  }
  // A list must fill the whole variable: with a depth of 3, two or four values are refused before
  // anything is written.
  if (static_cast<int64_t>(values) != var->GetDepth()) {
    report_errorf(nullptr,
                  "ERROR invalid override for global variable/constant: %s. Dimensions are not "
                  "the same",
                  name.c_str());
    return 0;
  }
  if (target->m_pLeft != nullptr) {
    report_errorf(nullptr, "ERROR cannot specify index AND multipe values simultaneously: %s",
                  name.c_str());
    return 0;
  }
  // Values are written as they are evaluated, so if the third one fails, the first two are already
  // in place.
  for (size_t i = 0; i < values; ++i) {
    double v;
    if (!scenario_param_number(c, i + 1, &v)) return 0;
    var->SetValue(static_cast<int>(i), v);
    var->SetInitialValue(static_cast<int>(i), v);
  }
  return 1;
}

// An assignment to a name that is no global variable loads a layer: the command becomes a
// MODEL FILE of code 5 (target, file, scale) for good and runs as such.
int assign_layer(CScenarioCommand& c, const std::string& name, int in_schedule) {
  // There must be exactly a target and one value. The value may be a file name, which gets the
  // scale 1, or a product of file and scale; any other shape is refused with the command
  // unchanged.
  if (c.m_params.size() != 2) {
    report_errorf(nullptr, "ERROR Invalid model specification for variable: %s", name.c_str());
    return 0;
  }
  CScenarioExpr* value = c.m_params[1];
  if (value->m_kind == CScenarioExpr::NAME) {
    auto* scale = new CScenarioExpr(CScenarioExpr::NUMBER);
    scale->m_number = 1.0;
    c.m_params.push_back(scale);
  } else if (value->m_kind == CScenarioExpr::OPERATOR && value->m_operator == SC_OP_MULTIPLY &&
             value->m_pLeft != nullptr && value->m_pRight != nullptr &&
             value->m_pLeft != value->m_pRight) {
    // The product's operands become the file and the scale; the product itself goes.
    c.m_params[1] = value->m_pLeft;
    c.m_params.push_back(value->m_pRight);
    // For "dem = file * 2" the parameters are now dem, file and 2. The links are cleared before
    // the delete so that removing the product cannot take its former operands along.
    value->m_pLeft = value->m_pRight = nullptr;
    delete value;
  } else {
    report_errorf(nullptr, "ERROR Invalid (complex) model specification for variable: %s",
                  name.c_str());
    return 0;
  }
  // The code must change together with the parameters. When a loop runs the command again it goes
  // straight to model_file; as an assignment, its three parameters would fail the size check
  // above.
  c.m_code = SC_CMD_MODEL_FILE_LAYER;
  return model_file(c, in_schedule);
}

int assignment(CScenarioCommand& c, int in_schedule) {
  std::string name;
  if (!scenario_param_string(c, 0, &name)) return 0;
  if (name.empty()) {
    report_errorf(nullptr, "ERROR invalid specification for variable or raster: %s",
                  c.m_params[0]->m_text.c_str());
    return 0;
  }
  // A global variable takes precedence over a layer of the same name.
  if (CGlobalVar* var = find_global(name)) return assign_global(c, name, var);
  return assign_layer(c, name, in_schedule);
}

int assignment_seq(CScenarioCommand& c) {
  std::string name;
  if (!scenario_param_string(c, 0, &name)) return 0;
  if (name.empty())
    report_errorf(nullptr, "ERROR invalid specification for global variable: %s",
                  c.m_params[0]->m_text.c_str());
  // Unlike a plain assignment, there is no fallback to a layer: a name that is no global variable
  // makes the command fail.
  CGlobalVar* var = find_global(name);
  if (var == nullptr) {
    report_errorf(nullptr,
                  "ERROR invalid override for global variable/constant: %s. No documents loaded",
                  name.c_str());
    return 0;
  }
  if (refuses_values(name, var)) return 0;
  return reload_global(c, name, var, 1);
}

int create_string_variable(CScenarioCommand& c) {
  std::string value;
  // Only the value is evaluated. The variable's name is taken below as the raw text of the first
  // parameter. An existing variable of that name is overwritten.
  if (!scenario_param_string(c, 1, &value)) return 0;
  if (g_pCurrentScenario == nullptr || g_pCurrentScenario->m_pStringVariables == nullptr) return 0;
  (*g_pCurrentScenario->m_pStringVariables)[c.m_params[0]->m_text] = value;
  return 1;
}

}  // namespace

int scenario_model_command(CScenarioCommand& c, int in_schedule) {
  // This must stay ahead of the dispatch: the dimension routines dereference the application, and
  // a MODEL FILE in a schedule dereferences the model, without testing for null.
  if (bound().app == nullptr || model_file_port().Model() == nullptr) {
    report_errorf(nullptr, "Error: %s is not available in this build",
                  scenario_command_info(c.m_code)->name);
    return 0;
  }
  // Bodies are not validated when a script is read.
  if (!c.CheckParams()) return 0;
  switch (c.m_code) {
    case SC_CMD_ROWS: return set_dimension(c, Axis::ROWS);
    case SC_CMD_COLS: return set_dimension(c, Axis::COLS);
    case SC_CMD_DIMENSIONS: return set_dimensions(c);
    case SC_CMD_MODEL_FILE:
    case SC_CMD_MODEL_FILE_LAYER: return model_file(c, in_schedule);
    case SC_CMD_ASSIGNMENT: return assignment(c, in_schedule);
    case SC_CMD_ASSIGNMENT_SEQ: return assignment_seq(c);
    case SC_CMD_CREATE_STRING_VARIABLE: return create_string_variable(c);
    default: return 1;
  }
}
