// The state of one landscape-event parse, and the routines the grammar actions share.
//
// One LseParser lives for one parse (lang/lse_driver.h creates it), so every parse starts
// from clean state. Work buffers have fixed sizes; running out is reported by name.
#pragma once

#include <cstdint>
#include <cstdio>

#include "engine/landscape_event.h"
#include "expr/cell_expression.h"
#include "expr/func.h"
#include "lang/lse_actions.h"
#include "lang/lse_driver.h"
#include "lang/lse_scanner.h"
#include "lang/parse_files.h"
#include "runtime/registry.h"

inline constexpr int MAX_SUBSPECS = 500;     // expression stack places and levels
inline constexpr int MAX_ASSIGNMENTS = 500;  // pending assignments of a property body
inline constexpr int LSE_MAX_LOCALS = 500;
inline constexpr int LSE_ALIAS_SLOTS = 4000;  // at most LSE_ALIAS_SLOTS - 1 names
inline constexpr int LSE_MAX_KEYS = 500;
inline constexpr int LSE_MAX_ITEMS = 500;
inline constexpr int LSE_MESSAGE_SIZE = 200;
inline constexpr int LSE_MAX_OPEN_FILES = PARSE_MAX_OPEN_FILES;
inline constexpr int LSE_PATH_MAX = PARSE_PATH_MAX;  // characters of a file name or full path
// Variable identifiers at and above numDefinedVars + LSE_LOCAL_ID_OFFSET are locals.
inline constexpr int LSE_LOCAL_ID_OFFSET = 9;

using LseOpenFile = ParseOpenFile;

struct LseParser {
  // What the parse builds.
  LandscapeEvent event;  // the parser's event record
  CellExpression ce;     // the cell expression under construction
  int32_t ce_options;    // its option word
  Func work;             // the working node
  Registry* registry;    // the current registry; registration may re-create it

  // Settings.
  int rows, cols;
  bool report_errors;
  bool assert_mode;
  bool registering;
  bool cell_expr_only;  // the file must be a cell-expression file
  const LseGlobalMap* globals;
  const char* record_name;  // name of the caller's record, for range-check nodes

  // Property state: the property in force (0 outside property blocks) and the name table
  // selected by the last event-file header (0 events, 1 agents).
  int property;
  int property_table;

  // Errors.
  bool error;    // set by every lse_yyerror
  bool stopped;  // an action stopped the parse
  char last_message[LSE_MESSAGE_SIZE];

  // Files.
  char base_folder[LSE_PATH_MAX + 1];
  LseOpenFile files[LSE_MAX_OPEN_FILES];
  int file_top;  // index of the innermost open file, -1 when none

  // Statement state: read-context counter, block statement open, assignment pending; the
  // table mode of table-reading constructs.
  int read_context;
  int block_open;
  int assign_pending;
  int table_mode;

  // Work buffers (lse_alloc_buffers / lse_free_buffers).
  bool buffers;
  Func* stack;  // MAX_SUBSPECS nodes in levels
  int32_t* level_counts;
  int level;
  int level_base;
  int16_t* sub_target_vars;  // assignment targets beside the stack places
  int16_t* sub_index_vars;
  int16_t* sub_target_elems;
  int32_t* sub_target_strides;
  int32_t* sub_index_strides;
  Func* pending;  // MAX_ASSIGNMENTS pending assignments, laid out as an AssignmentList
  int32_t* pending_target_vars;
  int32_t* pending_target_elems;
  int32_t* pending_target_strides;
  int32_t* pending_index_vars;
  int32_t* pending_index_strides;
  int pending_count;
  char (*locals)[FUNC_NAME_SIZE];  // LSE_MAX_LOCALS names
  int local_count;
  unsigned local_generation;          // changes whenever the names are cleared
  struct LseLocalIndex* local_index;  // the positions of each local name
  int first_local;                    // first visible local
  char** alias_names;
  double* alias_values;
  int alias_count;
  struct LseAliasIndex* alias_index;  // the position of each alias name
  double* keys;
  int key_count;
  int32_t* items;
  int item_count;
  char* message;                          // LSE_MESSAGE_SIZE characters for actions to format into
  char (*display_names)[FUNC_NAME_SIZE];  // made by output statements when needed
  // Output statements: the mode (0 none, 1 record, 2 display) and the reference to the OUTPUT
  // RECORD statement's output variable; items holds each item's element index (item_count of
  // them).
  int output_mode;
  Func output_ref;

  // Entries and definitions: the option value of the entry being read, the main-expression
  // state of the statement list, the names of the definition line being read and its
  // container type and widths.
  int entry_options;
  int main_awaited;
  struct LseDefItem* def_items;  // LSE_MAX_LINE_ITEMS
  int def_count;
  int def_container, def_width, def_edge_width;

  // Expressions: the parenthesised flag of the expression just completed, the references
  // being built or awaiting their statement (assignment targets stay here until the
  // statement is complete), and the output variable most recently read.
  int paren;
  struct LseRef* refs;  // LSE_MAX_REFS
  int ref_count;
  int current_output;
  int assign_op;
  // A layer has been referred to: its code would move if a global were registered now.
  bool layer_codes_used;

  LseScanner scan;
};

// Resets every field of a parser record to the state before a parse; frees nothing.
void lse_parser_reset(LseParser* lp);

// Runs the grammar over the open file: 1 when the whole file was read (also after a syntax
// error, which sets the error flag), -1 when an action stopped the parse, 2 when the parser's
// stack overflowed.
int lse_run_grammar(LseParser* lp);

// Work buffers.
int lse_alloc_buffers(LseParser* lp);
void lse_free_buffers(LseParser* lp);
void lse_reset_locals(LseParser* lp, bool clear_names);
void lse_clear_expressions(Func* nodes, int n);

// Lookups.
int lse_lookup_variable(LseParser* lp, const char* name);
int lse_lookup_alias(const LseParser* lp, const char* name, double* value);
// 1 added; 0 when the table is full or the name is already there; -1 when it cannot be copied.
int lse_add_alias(LseParser* lp, const char* name, double value);
int lse_lookup_global_value(const LseParser* lp, const char* name, double* value, int* depth,
                            int* row_length);
CGlobalVar* lse_lookup_global_constant(const LseParser* lp, const char* name);

// Variable identifiers to the code, element and stride that nodes and assignments store.
void lse_resolve_source_var(LseParser* lp, int id, int element, int* code, int* element_out,
                            int* stride, int* source);
void lse_resolve_assign_var(LseParser* lp, int id, int element, int* code, int* element_out,
                            int* stride);

// Node building in the working node.
int lse_merge_relation_terms(LseParser* lp, Func* left, Func* right, int relation, bool force_new);
int lse_add_assignment(LseParser* lp, Func* node, bool to_stack);
int lse_build_binary_node(LseParser* lp, int kind);
int lse_build_unary_node(LseParser* lp, int kind);

// Paths: the full path of a file name (backslashes read as folder separators; false when it
// does not fit), and the folder part of a full path up to and including its last separator.
bool lse_full_path(const char* path, char* out, size_t size);
void lse_base_folder(const char* full, char* out, size_t size);

// After a successful parse: INITIALIZE and TERMINATE assignments in the event's slots for
// every structured event, cluster and cell variable of the registry.
void lse_add_structured_setup(LseParser* lp);

// The event or cell-expression name that messages quote.
const char* lse_event_name(const LseParser* lp);

// One name of a definition line: its form (LseItemForm) and bracketed values.
struct LseDefItem {
  char name[LSE_TOKEN_TEXT_MAX + 1];
  int form;
  double a, b;
};
inline constexpr int LSE_MAX_LINE_ITEMS = 500;

// A variable reference node (kind VARIABLE) with what its rule remembered: a bracketed
// reference, and the model constant of that name (none without a globals map).
struct LseRef {
  Func node;
  int indexed;
  CGlobalVar* constant;
};
inline constexpr int LSE_MAX_REFS = 64;

// Bit masks of the masked bit functions: bits a to b of a range (0 unless 0 <= a <= b < 32),
// and the bit of a single item (0 unless 0 <= v < 32).
uint32_t lse_mask_range(double a, double b);
uint32_t lse_mask_bit(double v);

// Takes the reference on top of the reference stack (the caller owns the node).
void lse_ref_pop(LseParser* lp, Func* out, int* indexed, CGlobalVar** constant);

// Makes room for add more items after the count items of a malloc'ed array (null allowed),
// doubling its room when it must move, so that a run of appends costs linear time. False when
// out of memory (the array is unchanged).
bool lse_grow_array(void** array, int count, int add, size_t item);

// Copies the variable fields of a node: first and second variable, stride, location slot.
void lse_take_variable_fields(Func* to, const Func& from);

// A LINEAR 1.0 * x + 0.0 on the variable fields of a node (its first and second variable,
// stride and location slot); 1, or -1 when out of memory.
int lse_linear_on(const Func& variable, Func* out);

// Kinds that a statement runs for their effect (assigned to "_gTMP").
bool lse_is_side_effect_kind(const Func& f);

// The stride of a VARIABLE read through an index variable (0: a computed index), given the
// indexed entry's stride.
int lse_indexed_read_stride(const LseParser* lp, int stride, int index_var);

// The property-name table in force (messages only).
const char* lse_property_name(const LseParser* lp, int property);
