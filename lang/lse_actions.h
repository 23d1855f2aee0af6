// What the grammar actions of the landscape-event parser call on the parse in progress.
#pragma once

#include <initializer_list>

struct LseParser;
struct LseScanner;

// The parser's error routine: reports or composes the message and fails the parse.
void lse_yyerror(LseParser* lp, LseScanner* scan, const char* message);
// Formats a message (printf style) and passes it to lse_yyerror; returns -1.
int lse_errorf(LseParser* lp, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Marks the parse as stopped by an action (the parser then returns -1).
void lse_stop(LseParser* lp);

// Include files.
int lse_open_file(LseParser* lp, const char* path);
int lse_close_file(LseParser* lp);
// False when the file (backslashes as folder separators) opens but does not begin with one of
// the words: a file of another kind, refused before it is read so that its text is never
// quoted. A file that does not open is left to lse_open_file.
bool lse_file_of_kind(const char* path, std::initializer_list<const char*> words);

// File headers: an event (type 1) or agent (type 2) header with its name; a cell-expression
// header with its name or none.
int lse_event_header(LseParser* lp, int type, const char* name);
int lse_cell_expr_header(LseParser* lp, const char* name);

// Property entries. lse_open_property checks an opener (property identifier 1 to 16; kind
// 1 event files only, 2 agent files only, 0 both, -1 refused in every file; what names it in
// the refusal) and makes it the
// property in force. lse_entry_options keeps the entry's option value (-1: the default of
// the file's kind). The closers move the body, or the one-line form's expression, into the
// property's slot. lse_check_body refuses a body without a main expression.
int lse_open_property(LseParser* lp, int property, int kind, const char* what);
void lse_entry_options(LseParser* lp, int value);
int lse_close_block(LseParser* lp);
int lse_close_line(LseParser* lp);
int lse_check_body(LseParser* lp);
// "FILE:" with its quoted path: the file becomes the next input.
int lse_include_file(LseParser* lp, const char* path);

// Definitions. Names of a line are collected with lse_def_item and checked and registered by
// lse_def_line from the last to the first; lse_def_container sets the line's container type
// and widths (a negative width: the default).
enum LseItemForm { LSE_ITEM_PLAIN, LSE_ITEM_INDEX, LSE_ITEM_OPEN, LSE_ITEM_TABLE };
enum LseDefKind {
  LSE_DEF_LAYER,
  LSE_DEF_VECTOR_LAYER,
  LSE_DEF_GLOBAL,
  LSE_DEF_LOCAL,
  LSE_DEF_CONSTANT,
  LSE_DEF_MACRO,
  LSE_DEF_EVENT,
  LSE_DEF_POPULATION,
  LSE_DEF_CLUSTER,
  LSE_DEF_CELL,
  LSE_DEF_AGENT,
};
enum LseAliasKind { LSE_ALIAS_CONSTANT, LSE_ALIAS_SUBLAYER, LSE_ALIAS_FEATURE };
int lse_def_item(LseParser* lp, const char* name, int form, double a, double b);
void lse_def_container(LseParser* lp, int type, double width, double edge_width);
int lse_def_line(LseParser* lp, int kind);
int lse_def_alias(LseParser* lp, int kind, const char* name, double value);
// An output variable with its mode (0 MAX, 1 RAW, 2 RAW ASPATIAL, 3 MIN or none, 4 NETICA).
int lse_def_output(LseParser* lp, int mode, const char* name, const char* path);

// Literal values. An alias name as a number; the remainder of two constants; a piece
// appended to a path being built (text of LSE_TOKEN_TEXT_MAX characters at most).
int lse_alias_number(LseParser* lp, const char* name, double* value);
int lse_fold_remainder(LseParser* lp, double a, double b, double* value);
int lse_path_append(LseParser* lp, char* path, const char* piece);

// Statement lists and the expression stack.
void lse_statement_list_begin(LseParser* lp);
int lse_statement_done(LseParser* lp);
// The working node becomes the main expression; the pending assignments become preliminary.
int lse_take_main_expression(LseParser* lp);
int lse_statement_list_end(LseParser* lp);
int lse_clusters_while(LseParser* lp);
int lse_level_open(LseParser* lp);
void lse_level_close(LseParser* lp);
// The working node becomes CONSTANT value.
int lse_constant_node(LseParser* lp, double value);

// Assignments: the target is the reference on top of the reference stack, the value the
// working node. op: 1 "=", 2 "+=", 3 "-=", 4 "*="; a step of +1 or -1 for "++" and "--".
int lse_assign_statement(LseParser* lp, int op);
int lse_step_statement(LseParser* lp, int step);
int lse_refuse_target(LseParser* lp, const char* name);
// A construct or call in the working node completes a statement: a kind run for its effect
// is assigned to "_gTMP"; any other is the main expression, and is refused inside a block
// statement. Inside a block statement (block_open above 0) assignments become entries of the
// current stack level instead of pending assignments.
int lse_construct_statement(LseParser* lp);

// Variable references: each leaves a VARIABLE node on the reference stack. The index forms
// take their operands from the expression stack.
int lse_ref_name(LseParser* lp, const char* name);
int lse_ref_index(LseParser* lp, const char* name);
int lse_ref_table(LseParser* lp, const char* name);
int lse_ref_source(LseParser* lp, const char* name);
int lse_ref_source_index(LseParser* lp, const char* name);
int lse_ref_unwrapped(LseParser* lp, const char* name);
// The reference on top of the stack becomes the working node as a value.
int lse_ref_value(LseParser* lp);

// Operators on the expression stack; each leaves its result in the working node.
int lse_push(LseParser* lp);
int lse_op_add(LseParser* lp, int sign);
int lse_op_multiply(LseParser* lp);
int lse_op_divide(LseParser* lp);
int lse_op_power(LseParser* lp);
int lse_op_modulo(LseParser* lp);
int lse_op_compare(LseParser* lp, int relation, int paren);
int lse_op_not(LseParser* lp);
int lse_op_or(LseParser* lp);
int lse_op_and(LseParser* lp);
int lse_op_conditional(LseParser* lp);
int lse_op_matrix_equal(LseParser* lp);

// Function calls: each takes its k operands from the current level (the first the lowest) and
// leaves the call's node in the working node.
enum LseCall {
  LSE_CALL_ABS,
  LSE_CALL_ROW,
  LSE_CALL_COL,
  LSE_CALL_EXP,
  LSE_CALL_LOG,
  LSE_CALL_POWER,
  LSE_CALL_MODULO,
  LSE_CALL_RESPONSE,
  LSE_CALL_CLAMP,
  LSE_CALL_SEED,
  LSE_CALL_FLOOR,
  LSE_CALL_ROUND,
  LSE_CALL_CEIL,
  LSE_CALL_SIN,
  LSE_CALL_COS,
  LSE_CALL_TAN,
  LSE_CALL_ARCSIN,
  LSE_CALL_ARCCOS,
  LSE_CALL_ARCTAN,
  LSE_CALL_MAX,
  LSE_CALL_MIN,
};
int lse_call(LseParser* lp, int call, int k);
// ZERO, ONE, SEED without operands (kinds without operands), CONSTANT(c).
int lse_call_nullary(LseParser* lp, int kind);
int lse_call_constant(LseParser* lp, double value);
// LOCATION(r, c): the cell index r * cols + c as an ordinary expression.
int lse_location_pair(LseParser* lp);
// A distribution or probability call of the final kind (FuncKind) with k operands.
int lse_call_distribution(LseParser* lp, int kind, int k);

// Control statements. lse_push_checked pushes the working node; a full stack is reported
// with a final period when period is set (the operands that the message variant names).
struct AssignmentList;
int lse_push_checked(LseParser* lp, bool period);
// The current level's entries from slot skip on become a new list (*out); the messages name
// a list record and a list that could not be allocated.
int lse_collect_block(LseParser* lp, int skip, AssignmentList** out, const char* create_message,
                      const char* setup_message);
int lse_if_then_else(LseParser* lp);
// IF (kind DECISION IF) or WHILE (kind WHILE) on the condition and statements of the level.
int lse_if_block(LseParser* lp, int kind);
// IF with ELSE: the ELSE level's statements (or, for ELSE IF, the chain's next link in the
// working node) and the level below with the condition and the THEN statements.
int lse_if_else(LseParser* lp, bool else_if);
// One SWITCH case from its level (has_next: the working node is the next case's node).
int lse_switch_case(LseParser* lp, double value, bool has_next);
int lse_switch_end(LseParser* lp);
// WAIT UNTIL, PAUSE IF, DEBUG IF on the condition in the working node.
int lse_condition_construct(LseParser* lp, int kind);
// PAUSE (coefficient value), DEBUG, RECOMPUTE, CRITICAL SECTION (coefficient value).
int lse_plain_construct(LseParser* lp, int kind, double value);
// PAUSE with a duration: the duration in the working node, or, with a condition, pushed
// before the condition in the working node.
int lse_pause_duration(LseParser* lp, bool with_condition);

// Regions, built from their own level: positions, COST line and decision in written order.
int lse_push_one(LseParser* lp);
int lse_region_whole_map(LseParser* lp);
int lse_region_rect(LseParser* lp);
// CENTRED (code: the metric code) and VECTOR (code 0).
int lse_region_pair(LseParser* lp, int kind, int code);
// The layers are on the reference stack, the first deepest.
int lse_region_cost_surface(LseParser* lp, int layers, int wrapped);
int lse_region_least_cost(LseParser* lp, int layers, int wrapped, bool corridor);
int lse_number_list_add(LseParser* lp, double value);
// The values of the number list from first_key on (those before belong to an enclosing list).
int lse_region_location_numbers(LseParser* lp, int first_key);
int lse_region_location_lines(LseParser* lp);
int lse_region_location_variable(LseParser* lp);
int lse_region_location(LseParser* lp);
int lse_index_sequence(LseParser* lp);
// REGION or STATIC REGION on the region node in the working node.
int lse_region_keyword(LseParser* lp, bool is_static);
// The region node in the working node becomes the cell expression's region.
int lse_cell_expr_region(LseParser* lp);
// OVER REGION, OVER INDEX and AT LOCATION from the head and statements of the level.
int lse_iterating_block(LseParser* lp, int kind);

// Bit functions, operands on the current level. A mask value of -1 means the bit operand is
// an expression on the level (between the value operand and the probability).
int lse_call_setat(LseParser* lp, double mask, double type, bool with_probability);
int lse_call_setrange(LseParser* lp, double type);
int lse_call_selectat(LseParser* lp, double mask);

// Aggregates (kind + 1000 * form) and comparison chains (minus the relation code) over the
// expressions of the current level.
int lse_aggregate(LseParser* lp, int code);

// Matrix calls: variables on the reference stack (the first deepest), expression operands on
// the current level.
int lse_matrix_call(LseParser* lp, int kind, int form);
int lse_matrix_sort(LseParser* lp, int operands);
int lse_matrix_pair(LseParser* lp, int kind);

// Operation names of the structured variables; GET, GET LINK, SET and SET LINK have one name
// for each of their operand counts.
enum LseStructName {
  LSE_SV_REMOVE_ALL,
  LSE_SV_REMOVE_ALL_LINKS,
  LSE_SV_SIZE,
  LSE_SV_SIZE_LINKS,
  LSE_SV_IS_EMPTY,
  LSE_SV_IS_EMPTY_LINKS,
  LSE_SV_FIRST,
  LSE_SV_FIRST_LINK,
  LSE_SV_TAIL,
  LSE_SV_REMOVE_HEAD,
  LSE_SV_REMOVE_TAIL,
  LSE_SV_GET_HEAD,
  LSE_SV_GET_TAIL,
  LSE_SV_NEXT,
  LSE_SV_NEXT_DFS,
  LSE_SV_NEXT_POSTORDER_DFS,
  LSE_SV_NEXT_LINK,
  LSE_SV_PREV,
  LSE_SV_PREV_SIBLING,
  LSE_SV_REMOVE,
  LSE_SV_REMOVE_LINK,
  LSE_SV_GET,
  LSE_SV_GET_LINK,
  LSE_SV_GET_AT_INDEX,
  LSE_SV_POS_AT_INDEX,
  LSE_SV_REMOVE_AT_INDEX,
  LSE_SV_INSERT,
  LSE_SV_INSERT_HEAD,
  LSE_SV_INSERT_TAIL,
  LSE_SV_INSERT_ROOT,
  LSE_SV_CONTAINS,
  LSE_SV_CONTAINS_LINK,
  LSE_SV_UNION,
  LSE_SV_INTERSECTION,
  LSE_SV_SUBTRACT,
  LSE_SV_CHILDREN,
  LSE_SV_LEFT_CHILD,
  LSE_SV_RIGHT_CHILD,
  LSE_SV_GET_LEFT_CHILD,
  LSE_SV_GET_RIGHT_CHILD,
  LSE_SV_GET_VALUE,
  LSE_SV_GET_LINK_VALUE,
  LSE_SV_SET,
  LSE_SV_SET_LINK,
  LSE_SV_FIND,
  LSE_SV_FIND_LINK,
  LSE_SV_INSERT_BEFORE,
  LSE_SV_INSERT_AFTER,
  LSE_SV_INSERT_AT_INDEX,
  LSE_SV_INSERT_LEFT_CHILD,
  LSE_SV_INSERT_RIGHT_CHILD,
  LSE_SV_CHILD,
  LSE_SV_GET_CHILD,
  LSE_SV_SET_VALUE,
  LSE_SV_SET_LINK_VALUE,
  LSE_SV_FIND_NEXT,
  LSE_SV_FIND_NEXT_LINK,
  LSE_SV_SORT,
  LSE_SV_SORT_LINKS,
  LSE_SV_INSERT_CHILD,
  LSE_SV_INSERT_LINK,
  LSE_SV_LINKED,
  LSE_SV_NAME_COUNT
};
// name(c, ...) with operands counting the structured variable c: the structured variable on the
// reference stack, the further operands on the current level.
int lse_struct_call(LseParser* lp, int name, int operands);
int lse_table_call(LseParser* lp, int kind, int operands);
int lse_histogram(LseParser* lp, int operands);
int lse_resize(LseParser* lp);
int lse_location_call(LseParser* lp, int kind);
// target "[=]" expression: the target on the reference stack, the value in the working node.
int lse_matrix_assign(LseParser* lp);
// The working node becomes a statement run for its effect (assigned to "_gTMP").
int lse_store_for_effect(LseParser* lp);

// Output statements (DISPLAY, OUTPUT RECORD). lse_display_begin starts a DISPLAY; the
// OUTPUT RECORD reference on the reference stack starts a record statement. Each item pushes
// its value (or its copies) on the statement's level with its label; lse_output_end builds
// the node from the level into the working node.
int lse_display_begin(LseParser* lp);
int lse_output_record_begin(LseParser* lp);
// label: the line in the working node.
int lse_output_item(LseParser* lp, const char* label);
// label # lo : hi : the line in the working node, once per k from lo to hi.
int lse_output_multi(LseParser* lp, const char* label, double lo, double hi);
// label : $ v [{ w }]: the references on the reference stack (w on top).
int lse_output_legend(LseParser* lp, const char* label, bool legend_variable);
// name, $ name, $ name { w } (w on the reference stack): form 0, 1 or 2.
int lse_output_implicit(LseParser* lp, const char* name, int form);
int lse_output_end(LseParser* lp);

// Tables: each table form leaves its node in the working node; the constructs complete it
// with the classified variables on the reference stack and restore the table mode they found.
enum LseTableConstruct { LSE_TABLE_CLASSIFY, LSE_TABLE_INTERPOLATE, LSE_TABLE_LOOKUP };
int lse_table_numbers(LseParser* lp, int first_key);
int lse_table_named(LseParser* lp, const char* name, bool bracket);
int lse_table_class_line(LseParser* lp, double value);
int lse_table_classes(LseParser* lp, int first_key);
int lse_table_file(LseParser* lp, const char* path, const char* label);
int lse_table_numbered_file(LseParser* lp, const char* path);
int lse_table_construct(LseParser* lp, int construct, int interval, int saved_mode);
int lse_table_construct2(LseParser* lp, int construct, int interval, int saved_mode);
int lse_classified_dist(LseParser* lp, int cdf);
int lse_classified_dist_matrix(LseParser* lp, int cdf, const char* name, int col);
