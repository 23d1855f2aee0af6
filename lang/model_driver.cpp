// The model-file parse driver: entry points, the file stack, work buffers and the parser's
// error routine.
#include "lang/model_driver.h"

#include <sys/stat.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "engine/marbo_model.h"
#include "models/fractal_model.h"
#include "models/neutral_model.h"
#include "models/site_model.h"
#include "models/value_model.h"
#include "lang/lse_parse_state.h"
#include "lang/model_parse_state.h"
#include "lang/model_parser.hpp"
#include "raster/global_var.h"
#include "runtime/error_report.h"

namespace {

const char* kModule = "ParseModel";

char g_last_message[MODEL_MESSAGE_SIZE];

ModelFacetResolver g_resolver = model_default_facets;

int classify_hook(void* owner, const char* name) {
  return model_classify_identifier(static_cast<ModelParser*>(owner), name);
}

void scanner_error_hook(void* owner, const char* message) {
  ModelParser* mp = static_cast<ModelParser*>(owner);
  model_yyerror(mp, &mp->scan, message);
}

void set_permissions(ModelParser* mp, int type) {
  ModelPermissions& a = mp->allow;
  const bool reload = mp->reload_target != nullptr;
  a = ModelPermissions{};
  a.neutral = type == MODEL_TYPE_NEUTRAL;
  a.site = type == MODEL_TYPE_SITE;
  a.fractal = type == MODEL_TYPE_FRACTAL;
  a.value = type == MODEL_TYPE_VALUE;
  a.simulation = type == MODEL_TYPE_SIMULATION && !reload;
  a.reload = type == MODEL_TYPE_SIMULATION && reload;
  a.spatial = type >= MODEL_TYPE_NEUTRAL && type <= MODEL_TYPE_FRACTAL;
  a.layer = type == MODEL_TYPE_SITE || type == MODEL_TYPE_VALUE || a.simulation;
  a.cell_expression = type == MODEL_TYPE_SITE || type == MODEL_TYPE_VALUE;
}

// Runs the grammar: 1 when every file was read to its end (also after a syntax error, which
// sets the error flag), the stop code when an action stopped it, 2 on stack overflow.
int run_grammar(ModelParser* mp) {
  const int y = model_yyparse(mp, &mp->scan);
  if (y == 0) return 1;
  if (y == 2) return 2;
  return mp->stopped ? mp->stop_code : 1;
}

void log_failure(ModelParser* mp) {
  char line[MODEL_PATH_MAX + MODEL_TOKEN_TEXT_MAX + 64];
  if (mp->file_top >= 0) {
    std::snprintf(line, sizeof line, "File %s contains an error at: [%s]\n",
                  mp->files[mp->file_top].name, model_token_text(mp->scan));
  } else {
    std::snprintf(line, sizeof line, "File contains an error (near end)\n");
  }
  log_text(line);
  char context[MODEL_ERROR_TEXT_MAX + 1];
  model_error_context(mp->scan, mp->file_top > 0, context, sizeof context);
  char text[MODEL_ERROR_TEXT_MAX + 40];
  std::snprintf(text, sizeof text, "Text before error was :\n[%s]\n", context);
  log_text(text);
}

}  // namespace

void model_default_facets(int type, CLandscapeModel* model, ModelFacets* facets) {
  *facets = ModelFacets{};
  facets->landscape = model;
  if (!model) return;
  if (type == MODEL_TYPE_SITE || type == MODEL_TYPE_VALUE || type == MODEL_TYPE_SIMULATION) {
    facets->layer = dynamic_cast<CLayerModel*>(model);
    facets->dynamic = dynamic_cast<CDynamicModel*>(model);
  }
  if (type >= MODEL_TYPE_NEUTRAL && type <= MODEL_TYPE_FRACTAL)
    facets->spatial = dynamic_cast<CSpatialModel*>(model);
  if (type == MODEL_TYPE_NEUTRAL) facets->neutral = dynamic_cast<CNeutralModel*>(model);
  if (type == MODEL_TYPE_FRACTAL) facets->fractal = dynamic_cast<CFractalModel*>(model);
  if (type == MODEL_TYPE_SITE) {
    if (auto* site = dynamic_cast<CSiteModel*>(model))
      facets->cell_expression_file = &site->m_strCellExprFile;
  }
  if (type == MODEL_TYPE_VALUE) {
    facets->value = dynamic_cast<CValueModel*>(model);
    if (facets->value) facets->cell_expression_file = &facets->value->m_strCellExprFile;
  }
  if (type == MODEL_TYPE_SIMULATION) {
    if (auto* marbo = dynamic_cast<CMarboModel*>(model)) {
      facets->globals = &marbo->m_globals;
      facets->output_views = &marbo->m_outputViewMap;
    }
  }
}

ModelFacetResolver set_model_facet_resolver(ModelFacetResolver resolver) {
  ModelFacetResolver old = g_resolver;
  g_resolver = resolver ? resolver : model_default_facets;
  return old;
}

const char* model_error_message() { return g_last_message; }

void model_yyerror(ModelParser* mp, ModelScanner* scan, const char* message) {
  char context[MODEL_ERROR_TEXT_MAX + 1];
  const bool included = mp->file_top > 0;
  model_error_context(*scan, included, context, sizeof context);
  if (mp->report_errors) {
    char text[MODEL_MESSAGE_SIZE + MODEL_ERROR_TEXT_MAX + MODEL_TOKEN_TEXT_MAX + MODEL_PATH_MAX +
              64];
    if (included) {
      std::snprintf(text, sizeof text, "%s in model file at or near [%s][%s] in file %s", message,
                    context, model_token_text(*scan), mp->files[mp->file_top].name);
    } else {
      std::snprintf(text, sizeof text, "%s in model file at or near [%s][%s]", message, context,
                    model_token_text(*scan));
    }
    report_error(text, nullptr);
  } else if (included) {
    std::snprintf(mp->last_message, sizeof mp->last_message, "Error in file %s:\r\n%s\r\n",
                  mp->files[mp->file_top].name, message);
  } else {
    std::snprintf(mp->last_message, sizeof mp->last_message, "Error in model file:\r\n%s\r\n",
                  message);
  }
  mp->error = true;
}

int model_errorf(ModelParser* mp, const char* format, ...) {
  char text[MODEL_MESSAGE_SIZE];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  model_yyerror(mp, &mp->scan, text);
  return -1;
}

void model_stop(ModelParser* mp) { mp->stopped = true; }

int model_alloc_buffers(ModelParser* mp) {
  model_free_buffers(mp);
  mp->message = static_cast<char*>(std::calloc(MODEL_MESSAGE_SIZE, 1));
  if (!mp->message) {
    model_yyerror(mp, &mp->scan, "Memory allocation error");
    return -1;
  }
  return 1;
}

double* model_values(ModelParser* mp) {
  if (!mp->values) {
    mp->values = static_cast<double*>(std::calloc(MODEL_MAX_LIST, sizeof(double)));
    if (!mp->values) model_yyerror(mp, &mp->scan, "Memory allocation error");
  }
  return mp->values;
}

char** model_labels(ModelParser* mp) {
  if (!mp->labels) {
    mp->labels = static_cast<char**>(std::calloc(MODEL_MAX_LABELS, sizeof(char*)));
    if (!mp->labels) model_yyerror(mp, &mp->scan, "Memory allocation error");
  }
  return mp->labels;
}

char (*model_names(ModelParser* mp))[MODEL_NAME_SIZE] {
  if (!mp->names) {
    mp->names =
        static_cast<char(*)[MODEL_NAME_SIZE]>(std::calloc(MODEL_MAX_NAMES, MODEL_NAME_SIZE));
    if (!mp->names) model_yyerror(mp, &mp->scan, "Memory allocation error");
  }
  return mp->names;
}

void model_free_buffers(ModelParser* mp) {
  if (mp->labels) {
    for (int i = 0; i < MODEL_MAX_LABELS; ++i) std::free(mp->labels[i]);
  }
  std::free(mp->values);
  std::free(mp->labels);
  std::free(mp->names);
  std::free(mp->message);
  mp->values = nullptr;
  mp->labels = nullptr;
  mp->names = nullptr;
  mp->message = nullptr;
  mp->value_count = 0;
  mp->name_count = 0;
}

int model_open_file(ModelParser* mp, const char* path) {
  char text[MODEL_MESSAGE_SIZE];
  const ParsePush pushed =
      parse_push_file(mp->files, MODEL_MAX_OPEN_FILES, &mp->file_top, path, text, sizeof text);
  if (pushed == ParsePush::opened) {
    model_switch_file(mp->scan, mp->files[mp->file_top].file);
    return 1;
  }
  report_error(text, kModule);
  if (pushed == ParsePush::missing) parse_log_missing_file(path);
  mp->error = true;
  return -1;
}

int model_close_file(ModelParser* mp) {
  if (parse_pop_file(mp->files, &mp->file_top)) model_switch_file(mp->scan, nullptr);
  return 1;
}

int model_rewind_file(ModelParser* mp, int skip_first_line) {
  if (mp->file_top < 0) return 1;
  FILE* file = mp->files[mp->file_top].file;
  std::rewind(file);
  if (skip_first_line) {
    int c;
    while ((c = std::getc(file)) != EOF && c != '\n' && c != '\r') {}
  }
  model_restart_file(mp->scan, file);
  return 1;
}

int model_resolve_file_name(ModelParser* mp, const char* name, char* out, size_t size) {
  int n;
  if (name[0] == '/' || name[0] == '\\' || (name[0] && std::strchr(name + 1, ':'))) {
    n = std::snprintf(out, size, "%s", name);
  } else {
    if (name[0] == '.' && (name[1] == '/' || name[1] == '\\')) name += 2;
    n = std::snprintf(out, size, "%s%s", mp->base_folder, name);
  }
  if (n < 0 || static_cast<size_t>(n) >= size) {
    return model_errorf(mp, "File name too long (at most %d characters): %.80s",
                        static_cast<int>(size) - 1, name);
  }
  return 1;
}

int model_classify_identifier(ModelParser* mp, const char* name) {
  if (!name || !*name || !mp->facets.globals) return 0;
  if (!mp->allow.simulation && !mp->allow.reload) return 0;
  auto it = mp->facets.globals->find(name);
  if (it == mp->facets.globals->end() || !it->second) return 0;
  return it->second->IsConstant() ? 1 : 2;
}

int parse_model_by_type(ModelParser* mp, int type, CLandscapeModel* model,
                        CGlobalVar* reload_target) {
  mp->error = false;
  if (model_alloc_buffers(mp) < 0) return -1;
  mp->model = model;
  mp->reload_target = reload_target;
  g_resolver(type, model, &mp->facets);
  set_permissions(mp, type);
  mp->scan.keywords = true;
  mp->scan.owner = mp;
  mp->scan.classify = type == MODEL_TYPE_SIMULATION ? classify_hook : nullptr;
  mp->scan.error = scanner_error_hook;
  mp->row_counter = 0;
  mp->bounds_counter = 0;
  const int parsed = run_grammar(mp);
  // One side given, the other left as the model had it.
  if (parsed == 1 && !mp->error && mp->rows_read != mp->cols_read) model_check_cells(mp);
  int result = 1;
  if (mp->error || parsed != 1) {
    result = -1;
    if (mp->report_errors) log_failure(mp);
  }
  model_free_buffers(mp);
  return result;
}

int ParseModel(const char* path, const char* substPath, int modelType, CLandscapeModel* model,
               int reportErrors, int checkStates, const StringVarMap* stringVars,
               int clearStringMap, CGlobalVar* reloadTarget, int reloadSequenced) {
  auto owner = std::make_unique<ModelParser>();
  ModelParser* mp = owner.get();
  g_last_message[0] = '\0';
  mp->report_errors = reportErrors != 0;
  mp->check_states = checkStates != 0;
  mp->string_vars = stringVars;
  if (!path) path = "";
  if (model_scanner_init(mp->scan) < 0) {
    report_error("Memory allocation error", kModule);
    return -1;
  }
  int result = -1;
  char full[MODEL_PATH_MAX + 1];
  const char* base = substPath ? substPath : path;
  if (model_open_file(mp, path) < 0) {
    // reported by model_open_file
  } else if (!lse_full_path(base, full, sizeof full)) {
    char text[MODEL_MESSAGE_SIZE];
    std::snprintf(text, sizeof text, "File name too long (at most %d characters): %.80s",
                  MODEL_PATH_MAX, base);
    report_error(text, kModule);
  } else {
    if (clearStringMap && model) model->m_stringVarMap.clear();
    mp->sequenced = reloadSequenced != 0;
    lse_base_folder(full, mp->base_folder, sizeof mp->base_folder);
    result = parse_model_by_type(mp, modelType, model, reloadTarget);
  }
  while (mp->file_top >= 0) model_close_file(mp);
  model_scanner_destroy(mp->scan);
  parse_copy_text(g_last_message, sizeof g_last_message, mp->last_message);
  return result;
}

void model_reader_install() { set_model_file_reader(ParseModel); }
