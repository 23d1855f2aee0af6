// The landscape-event parse driver: entry points, the include-file stack, the parser's error
// routine and the set-up of structured variables after a parse.
#include "lang/lse_driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "lang/lse_parse_state.h"
#include "lang/lse_parser.hpp"
#include "runtime/error_report.h"
#include "runtime/safe_file.h"
#include "runtime/sim_hooks.h"

namespace {

const char* kModule = "ParseLSE";

// The message composed by the last parse that did not report its errors.
char g_last_message[LSE_MESSAGE_SIZE];

// Formats into a fixed buffer; longer texts are cut.
__attribute__((format(printf, 3, 4))) void compose(char* to, size_t size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vsnprintf(to, size, format, args);
  va_end(args);
}

// A message that is passed on as it stands (not in the parser's error format).
void report_plain(LseParser* lp, const char* text) {
  // The text goes out without the token and context that lse_yyerror adds, because here the
  // trouble lies with the file as a whole and not with a place in it.
  if (lp->report_errors) {
    report_error(text, kModule);
  } else {
    compose(lp->last_message, sizeof lp->last_message, "Error in landscape event:%s\r\n%s\r\n",
            lse_event_name(lp), text);
  }
  // Set in both branches, so the parse fails whether or not the message was shown.
  lp->error = true;
}

}  // namespace

// Turns backslashes into slashes and puts the working directory in front of a relative path. Parts
// such as ".." are kept and the file is not looked up, so a path that names nothing still
// succeeds. False means that the path was too long or the working directory could not be read.
bool lse_full_path(const char* path, char* out, size_t size) {
  char name[4 * LSE_PATH_MAX];
  if (std::snprintf(name, sizeof name, "%s", path) >= static_cast<int>(sizeof name)) return false;
  for (char* c = name; *c; ++c)
    if (*c == '\\') *c = '/';
  int n;
  if (name[0] == '/') {
    n = std::snprintf(out, size, "%s", name);
  } else {
    char cwd[4 * LSE_PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return false;
    n = std::snprintf(out, size, "%s/%s", cwd, name);
  }
  // snprintf returns the length the whole text would need, so a value of size or more means the
  // result was cut.
  return n >= 0 && static_cast<size_t>(n) < size;
}

// Keeps everything up to and including the last separator: "/a/b/fire.lse" gives "/a/b/". A path
// without a separator gives a single backslash.
void lse_base_folder(const char* full, char* out, size_t size) {
  const char* last = nullptr;
  for (const char* c = full; *c; ++c)
    if (*c == '/' || *c == '\\') last = c;
  if (!last) {
    parse_copy_text(out, size, "\\");
    return;
  }
  std::snprintf(out, size, "%.*s", static_cast<int>(last - full + 1), full);
}

namespace {

// The scanner knows its owner only as a void pointer; parse_lse sets it to the parser record,
// which the cast here and in scanner_error_hook relies on.
bool is_alias_hook(void* owner, const char* name) {
  return lse_lookup_alias(static_cast<LseParser*>(owner), name, nullptr) == 1;
}

void scanner_error_hook(void* owner, const char* message) {
  LseParser* lp = static_cast<LseParser*>(owner);
  lse_yyerror(lp, &lp->scan, message);
}

// Builds an INITIALIZE (with_variable false) or TERMINATE node on a structured variable.
int container_node(Func* node, bool terminate, int code, int element) {
  func_init(node);
  if (func_create(node, terminate ? FUNC_TERMINATE : FUNC_INITIALIZE, 0, 0) < 0) return -1;
  node->first_var = code;
  node->first_elem = element;
  node->stride = 0;
  node->location_slot = 0;
  if (terminate) {
    // TERMINATE names its variable twice, in the node itself and in a VARIABLE operand. The
    // operand slot has to come from func_create, which was asked for none, hence the check before
    // it is used.
    if (node->sub_count < 1 || func_create(&node->subs[0], FUNC_VARIABLE, 0, 0) < 0) {
      func_free(node);
      return -1;
    }
    node->subs[0].first_var = code;
    node->subs[0].first_elem = element;
  }
  return 1;
}

// On success the list holds the node's contents; on failure they are freed here, so the caller has
// nothing to release either way.
int add_container_step(AssignmentList* list, bool terminate, bool front, int code, int element) {
  Func node;
  if (container_node(&node, terminate, code, element) < 0) return -1;
  const int r = front ? assign_list_prepend_tmp(&node, list) : assign_list_append_tmp(&node, list);
  if (r < 0) func_free(&node);
  return r;
}

}  // namespace

// Gives each set-like variable its INITIALIZE and TERMINATE steps, in the lists that match its
// scope (event, cluster or cell). INITIALIZE is prepended so that the variable exists before the
// list's own statements use it, and TERMINATE is appended so that it outlives them. Run once,
// after a parse without errors; a second run would add the steps again.
void lse_add_structured_setup(LseParser* lp) {
  const Registry* reg = lp->registry;
  if (!reg) return;
  LandscapeEvent& e = lp->event;
  const bool agent = e.type == LSE_TYPE_AGENT;
  for (int i = 0; i < reg->numDefinedVars; ++i) {
    const RegistryEntry& entry = reg->entries[i];
    // Relies on the container constants from REG_CONTAINER_SET to REG_CONTAINER_LIST being
    // contiguous; plain variables fall outside the range.
    if (entry.containerType < REG_CONTAINER_SET || entry.containerType > REG_CONTAINER_LIST)
      continue;
    const int code = entry.varCode;
    const int pos = entry.subIndex;
    // The lambdas note failures here so that a variable placed in several lists is reported once
    // per kind of step. A failure is reported but leaves the result of the parse as it is.
    bool init_ok = true;
    bool term_ok = true;
    auto init = [&](AssignmentList* list) {
      if (add_container_step(list, false, true, code, pos) < 0) init_ok = false;
    };
    auto term = [&](AssignmentList* list) {
      if (add_container_step(list, true, false, code, pos) < 0) term_ok = false;
    };
    switch (entry.varType) {
      case REG_VAR_EVENT:
        init(&e.slots[LSE_START_EVENT].preliminary);
        term(&e.slots[LSE_FINAL_EVENT].preliminary);
        // With spreading or an agent, an event variable gets a further TERMINATE in the end-event
        // list, besides the one in the final-event list.
        if (e.spread_flag || agent) term(&e.slots[LSE_END_EVENT].preliminary);
        break;
      case REG_VAR_CLUSTER:
        init(&e.slots[LSE_NUMBER_OF_CLUSTERS].consequent);
        term(&e.slots[LSE_END_CLUSTER].preliminary);
        break;
      case REG_VAR_CELL:
        // Cell variables are set up at two points, where the first cells are chosen and again
        // where spread openings are computed. Agents use the active-cell count for the first of
        // them.
        init(&e.slots[agent ? LSE_NUMBER_OF_ACTIVE_CELLS : LSE_NUMBER_OF_CLUSTERS].consequent);
        init(&e.slots[LSE_SPREAD_OPENINGS].consequent);
        term(&e.slots[LSE_END_AGENT].preliminary);
        break;
      default: continue;
    }
    if (!init_ok) report_error("Error adding initialization for set variables", nullptr);
    if (!term_ok) report_error("Error adding termination for set variables", nullptr);
  }
}

namespace {

// Frees what a parser record still holds that was not handed to the caller.
void release_parser(LseParser* lp) {
  // Also serves the early returns of parse_lse, which may leave buffers and scanner in place.
  // After a full parse these calls run a second time, so lse_free_buffers and lse_scanner_destroy
  // must tolerate being repeated.
  lse_free_buffers(lp);
  while (lp->file_top >= 0) lse_close_file(lp);
  lse_scanner_destroy(lp->scan);
  // The expression merely borrows the parser's registry; the pointer is dropped so that ce_free is
  // not handed a registry that belongs elsewhere.
  if (lp->ce.registry == lp->registry) lp->ce.registry = nullptr;
  ce_free(&lp->ce);
  func_free(&lp->work);
}

// A top file of another kind (a system file named as an event file) is named, never quoted.
bool headed_file(LseParser* lp, const char* path) {
  if (lse_file_of_kind(path, {"LSEVENT", "LSAGENT", "CELLEXPR", "CELL", "MACRO"})) return true;
  char text[LSE_MESSAGE_SIZE];
  std::snprintf(text, sizeof text,
                "Not a landscape event or cell-expression file (no LSEVENT or CELLEXPR header): "
                "%.120s",
                path);
  report_plain(lp, text);
  return false;
}

// Runs one parse from scanner set-up to closing the files. The caller must already have set the
// registry, the size and the reporting flags, and takes the results out of lp afterwards. Returns
// 1 when no error was flagged and the grammar accepted the input, otherwise -1.
int parse_lse(LseParser* lp, const char* path) {
  lp->file_top = -1;
  lp->error = false;
  lp->stopped = false;
  lp->last_message[0] = '\0';
  if (lse_scanner_init(lp->scan) < 0) {
    lse_yyerror(lp, &lp->scan, "Memory allocation error");
    return -1;
  }
  // The hooks have to be in place before a file is opened, since alias lookup and scanner errors
  // come back to the parser through them.
  lp->scan.owner = lp;
  lp->scan.is_alias = is_alias_hook;
  lp->scan.error = scanner_error_hook;
  if (lse_alloc_buffers(lp) < 0) return -1;
  lse_reset_locals(lp, true);
  lse_clear_expressions(lp->stack, MAX_SUBSPECS);
  lp->read_context = 1;
  lp->block_open = 0;
  lp->assign_pending = 0;
  lp->table_mode = 0;
  lp->property = 0;

  char full[LSE_PATH_MAX + 1];
  if (!lse_full_path(path, full, sizeof full)) {
    char text[LSE_MESSAGE_SIZE];
    std::snprintf(text, sizeof text, "File name too long (at most %d characters): %.80s",
                  LSE_PATH_MAX, path);
    report_plain(lp, text);
    lse_free_buffers(lp);
    return -1;
  }
  lse_base_folder(full, lp->base_folder, sizeof lp->base_folder);

  int result = 1;
  // Both calls report their own failure, so nothing is added here. The header is checked first,
  // and a file with the wrong header is never opened for parsing.
  if (!headed_file(lp, path) || lse_open_file(lp, path) < 0) {
    result = -1;
  } else {
    // Done before the grammar runs, so that statements can refer to the name. A failure sets the
    // error flag but lets the parse go on; the result then becomes -1 below.
    if (lp->registering && registry_register_variable(&lp->registry, "_gTMP", REG_VAR_ASPATIAL,
                                                      REG_CONTAINER_PLAIN, 1, 1, 0, 0) < 0)
      lp->error = true;
    const int parsed = lse_run_grammar(lp);
    // The order of these tests matters. lse_yyerror stays silent when input ended at a NUL byte or
    // a stop, yet sets the error flag, so both cases must be told apart before the general error
    // branch.
    if (lp->scan.nul_offset >= 0) {
      result = -1;
      char text[LSE_MESSAGE_SIZE];
      std::snprintf(text, sizeof text, "Not a text file (a NUL byte at offset %lld): %.120s",
                    lp->scan.nul_offset,
                    lp->file_top >= 0 ? lp->files[lp->file_top].name : path);
      report_plain(lp, text);
    } else if (lp->scan.stopped) {
      result = -1;  // the program ends; nothing to say about the file
      lp->error = true;
    } else if (lp->error || parsed != 1) {
      result = -1;
      if (lp->report_errors) {
        char line[3 * LSE_PATH_MAX + 64];
        // An index above 0 means that the error lies in an included file, so the log names that
        // file as well as the top one.
        if (lp->file_top > 0) {
          std::snprintf(line, sizeof line, "File %s (%s) contains an error at: [%s]\n", path,
                        lp->files[lp->file_top].name, lse_token_text(lp->scan));
        } else {
          std::snprintf(line, sizeof line, "File %s contains an error at: [%s]\n", path,
                        lse_token_text(lp->scan));
        }
        log_text(line);
        lse_error_context(lp->scan);
        char context[LSE_ERROR_TEXT_MAX + 40];
        std::snprintf(context, sizeof context, "Text before error was :\n[%s]\n",
                      lse_error_context_text(lp->scan));
        log_text(context);
      }
    } else {
      lse_add_structured_setup(lp);
    }
  }
  while (lp->file_top >= 0) lse_close_file(lp);
  lse_free_buffers(lp);
  lse_scanner_destroy(lp->scan);
  return result;
}

std::unique_ptr<LseParser> new_parser() {
  auto lp = std::make_unique<LseParser>();
  lse_parser_reset(lp.get());
  return lp;
}

// The message is copied before the record goes away. A parse that composed none copies an empty
// text, which clears the message of an earlier parse.
void finish(LseParser* lp) {
  parse_copy_text(g_last_message, sizeof g_last_message, lp->last_message);
  release_parser(lp);
}

}  // namespace

// Overwrites the record without freeing anything, so it must be given one that owns nothing yet.
void lse_parser_reset(LseParser* lp) {
  std::memset(static_cast<void*>(lp), 0, sizeof *lp);
  lse_init_event(&lp->event);
  ce_init(&lp->ce, nullptr);
  func_init(&lp->work);
  // Zero would mean that one file is open; -1 is the empty stack.
  lp->file_top = -1;
  lp->read_context = 1;
  lp->scan = LseScanner{};
}

const char* lse_event_name(const LseParser* lp) { return lp->event.name; }

const char* lse_error_message() { return g_last_message; }

// Every path sets lp->error, which is what makes parse_lse return -1 in the end. The grammar may
// carry on after the call, so one parse can report several errors.
void lse_yyerror(LseParser* lp, LseScanner* scan, const char* message) {
  // Input that ended at a NUL byte or a stop is reported once, by parse_lse.
  if (lse_scan_ended(*scan)) {
    lp->error = true;
    return;
  }
  lse_error_context(*scan);
  if (lp->report_errors) {
    char text[LSE_MESSAGE_SIZE + LSE_NAME_SIZE + LSE_ERROR_TEXT_MAX + LSE_TOKEN_TEXT_MAX + 64];
    std::snprintf(text, sizeof text, "%s in landscape event (%s) at or near [%s][%s]", message,
                  lse_event_name(lp), lse_error_context_text(*scan), lse_token_text(*scan));
    report_error(text, kModule);
  } else if (std::strcmp(message, "parse error") == 0) {
    // The bare text "parse error" tells the user little, so it is matched exactly and replaced by
    // a likely cause.
    compose(lp->last_message, sizeof lp->last_message,
            "Parsing error in landscape event %s (likely cause: keyword or punctuation expected)",
            lse_event_name(lp));
  } else {
    compose(lp->last_message, sizeof lp->last_message, "Error in landscape event:%s\r\n%s\r\n",
            lse_event_name(lp), message);
  }
  lp->error = true;
}

// Returns -1 in all cases, so that a grammar helper can report and fail in one statement. Text
// beyond LSE_MESSAGE_SIZE is cut.
int lse_errorf(LseParser* lp, const char* format, ...) {
  char text[LSE_MESSAGE_SIZE];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  lse_yyerror(lp, &lp->scan, text);
  return -1;
}

// Marks the parse as given up; lse_run_grammar then turns a parser abort into -1.
void lse_stop(LseParser* lp) { lp->stopped = true; }

// Translates the generated parser's result: 0 (accepted) gives 1, 2 (out of memory) stays 2, and 1
// (aborted) gives -1 after lse_stop and 1 otherwise. A syntax error can therefore return 1, and
// callers must look at lp->error too.
int lse_run_grammar(LseParser* lp) {
  const int y = lse_yyparse(lp, &lp->scan);
  if (y == 0) return 1;
  if (y == 2) return 2;
  return lp->stopped ? -1 : 1;
}

bool lse_file_of_kind(const char* path, std::initializer_list<const char*> words) {
  std::string native = path;
  for (char& c : native)
    if (c == '\\') c = '/';
  const FileHeaderWord look = file_header_word(native, words);
  // Not opened: the parser's own open reports why. Stopped: the scanner sees the stop too and
  // ends the parse without a word.
  return !look.opened || look.stopped || look.matched;
}

// Pushes the file on the include stack and points the scanner at it. On failure parse_push_file
// has left the reason in text, and a file that was not found is also logged when errors are
// reported.
int lse_open_file(LseParser* lp, const char* path) {
  char text[LSE_MESSAGE_SIZE + 64];
  const ParsePush pushed =
      parse_push_file(lp->files, LSE_MAX_OPEN_FILES, &lp->file_top, path, text, sizeof text);
  if (pushed == ParsePush::opened) {
    lse_switch_file(lp->scan, lp->files[lp->file_top].file);
    return 1;
  }
  report_plain(lp, text);
  if (pushed == ParsePush::missing && lp->report_errors) parse_log_missing_file(path);
  return -1;
}

// Loops that run until file_top is below 0 depend on each call lowering it.
int lse_close_file(LseParser* lp) {
  if (parse_pop_file(lp->files, &lp->file_top)) lse_switch_file(lp->scan, nullptr);
  return 1;
}

int lse_event_header(LseParser* lp, int type, const char* name) {
  if (lp->cell_expr_only) {
    lse_errorf(lp, "Not a cell-expression file (it must begin with \"CELLEXPR:\"): %s",
               lp->file_top >= 0 ? lp->files[0].name : "");
    return -1;
  }
  if (type == LSE_TYPE_AGENT) {
    // The record already holds the defaults of a plain event, so these are freed before the agent
    // defaults replace them. Whatever was stored in the event before the header is lost.
    lse_free_event(&lp->event);
    if (lse_set_event_defaults(&lp->event, LSE_TYPE_AGENT) < 0) {
      lse_yyerror(lp, &lp->scan, "Memory allocation error");
      return -1;
    }
  }
  parse_copy_text(lp->event.name, sizeof lp->event.name, name);
  lp->property_table = type == LSE_TYPE_AGENT ? 1 : 0;
  return 1;
}

// Starts the expression afresh under its name. The name is copied into the event as well, because
// error messages take it from there.
int lse_cell_expr_header(LseParser* lp, const char* name) {
  ce_free(&lp->ce);
  if (ce_init(&lp->ce, name) < 0) {
    lse_stop(lp);
    return -1;
  }
  lp->ce_options = 0;
  parse_copy_text(lp->event.name, sizeof lp->event.name, name);
  return 1;
}

// Parses into the parser's own event and then moves that record to the caller, after failures of
// the parse too. When the registry cannot be created, *event is left untouched.
int parse_lse_event_file(const char* path, LandscapeEvent* event, int rows, int cols,
                         int report_errors, int debug, const LseGlobalMap* globals) {
  std::unique_ptr<LseParser> owner = new_parser();
  LseParser* lp = owner.get();
  lse_set_event_defaults(&lp->event, LSE_TYPE_EVENT);
  lp->rows = rows;
  lp->cols = cols;
  lp->report_errors = report_errors != 0;
  lp->assert_mode = debug != 0;
  lp->globals = globals;
  lp->registering = true;
  lp->registry = registry_create(0, 0, 0, 0, 0, 0, 0, 0, 0);
  if (!lp->registry) {
    lse_free_event(&lp->event);
    finish(lp);
    return -1;
  }
  lp->record_name = event->name;

  int result = parse_lse(lp, path);
  LandscapeEvent& e = lp->event;
  // The frame is built from the finished registry, after all variables have been registered.
  if (result == 1) {
    e.frame = registry_make_frame(lp->registry);
    if (!e.frame) result = -1;
  }
  e.registry = lp->registry;
  // All slots share the event's one registry and frame, so neither may be freed through a slot.
  for (CellExpression& ce : e.slots) {
    ce.registry = e.registry;
    ce.frame = e.frame;
  }
  // Both modes are worked out while the options still carry the LSE_OPTION_WHILE offset. The loop
  // below then removes it: LSE_OPTION_WHILE + 1 becomes 1. Swapping the two steps would hide the
  // WHILE form from lse_initiation_mode.
  e.initiation_mode =
      lse_initiation_mode(&e.slots[LSE_PROB_INIT], e.options[LSE_PROB_INIT],
                          &e.slots[LSE_NUMBER_OF_CLUSTERS], e.options[LSE_NUMBER_OF_CLUSTERS]);
  e.spread_mode =
      lse_initiation_mode(&e.slots[LSE_SPREAD_PROB_INIT], e.options[LSE_SPREAD_PROB_INIT],
                          &e.slots[LSE_SPREAD_OPENINGS], e.options[LSE_SPREAD_OPENINGS]);
  for (int slot : {LSE_NUMBER_OF_CLUSTERS, LSE_SPREAD_OPENINGS})
    if (e.options[slot] >= LSE_OPTION_WHILE) e.options[slot] -= LSE_OPTION_WHILE;
  // The record moves to the caller whole; the parser keeps no reference to its parts.
  *event = e;
  // Reset without freeing, because the lists now belong to the caller's record.
  lse_init_event(&e);
  lp->registry = nullptr;
  finish(lp);
  return result;
}

int parse_cell_expression_file(const char* path, CellExpression* ce, int rows, int cols,
                               int report_errors, const LseGlobalMap* globals,
                               int use_caller_registry) {
  std::unique_ptr<LseParser> owner = new_parser();
  LseParser* lp = owner.get();
  lp->rows = rows;
  lp->cols = cols;
  lp->report_errors = report_errors != 0;
  lp->globals = globals;
  lp->registering = !use_caller_registry;
  lp->cell_expr_only = true;
  // With the caller's registry a null pointer is let through; a registry that could not be created
  // is an error.
  lp->registry = use_caller_registry ? ce->registry : registry_create(0, 0, 0, 0, 0, 0, 0, 0, 0);
  if (!lp->registry && !use_caller_registry) {
    finish(lp);
    return -1;
  }
  lp->record_name = ce->name;

  int result = parse_lse(lp, path);
  if (result == 1 && lp->registering) {
    lp->ce.frame = registry_make_frame(lp->registry);
    if (!lp->ce.frame) result = -1;
  }
  // Taken from the parser and not from the start of the call, since registering variables may have
  // replaced the registry.
  lp->ce.registry = lp->registry;
  *ce = lp->ce;
  ce_init(&lp->ce, nullptr);
  lp->registry = nullptr;
  // The event served to hold the name for messages and is not part of the result.
  lse_free_event(&lp->event);
  finish(lp);
  return result;
}
