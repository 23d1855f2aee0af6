// The parse of one scenario script: the state the grammar keeps while it reads (the current
// list, the block and list stacks, the work list of one statement, the error flag) and the
// routines its actions call to build expressions and commands.
//
// One parse at a time, on the user-interface thread. Routines that build take ownership of
// the expressions they are given, also when they fail; a failure has been reported through
// scenario_yyerror and the grammar stops.
#pragma once

#include <vector>

#include "scenario/scenario_command_list.h"
#include "scenario/scenario_expr.h"

// At most this many values in one statement (assignments, legends).
inline constexpr int SCENARIO_WORK_LIST_MAX = 100;

struct ScenarioParseState {
  ScenarioCommandSeq* current_list = nullptr;
  CScenarioCommand* block = nullptr;  // innermost open FOR, WHILE, IF or SCHEDULE
  std::vector<CScenarioCommand*> block_stack;
  std::vector<ScenarioCommandSeq*> list_stack;
  std::vector<CScenarioExpr*> work;  // owned until a command takes them
  int error_flag = 0;
};

// Empties the state and makes list the one that receives the commands.
void scenario_parse_begin(CScenarioCommandList* list);
// Frees what the work list still holds.
void scenario_parse_free_work();
// Runs the grammar: 1 when the whole script was read, -1 when it stopped (also at a syntax
// error, which sets the error flag).
int scenario_parse_tokens();

// Reports "<message> in file: <file> at or near [<context>][<token>]" and sets the flag.
// Bison's own texts come out as "parse error" and "parser stack overflow".
void scenario_yyerror(const char* message);

// Expressions. Each returns the new node, or null after a reported error.
CScenarioExpr* scenario_build_number(double value);
CScenarioExpr* scenario_build_name(const char* text);
// A binary operator; folded when both operands are numbers.
CScenarioExpr* scenario_build_binary(int code, CScenarioExpr* a, CScenarioExpr* b);
// A one-operand operator (ROUND, CEIL, FLOOR, absolute value, NOT).
CScenarioExpr* scenario_build_unary(int code, CScenarioExpr* a);
// A global-variable node (text kept) with its index; a name leaf becomes one.
CScenarioExpr* scenario_build_indexed(CScenarioExpr* node, CScenarioExpr* index);

// Commands. Each returns 1, or 0 after a reported error.
// Appends a command with the given parameters to the current list.
int scenario_build_command(int code, std::vector<CScenarioExpr*> params);
// Adds a value to the work list.
int scenario_build_push(CScenarioExpr* value);
// name = values (from the work list); name [ index ] = values; name = value SEQUENCED.
int scenario_build_assignment(CScenarioExpr* target);
int scenario_build_indexed_assignment(CScenarioExpr* target, CScenarioExpr* index);
int scenario_build_sequenced(CScenarioExpr* target, CScenarioExpr* file);
// LEGEND name = { pairs from the work list }.
int scenario_build_legend(CScenarioExpr* name);
// Opens a FOR, WHILE, IF or SCHEDULE block.
int scenario_build_block(int code, std::vector<CScenarioExpr*> params);
int scenario_build_else();
int scenario_build_else_if(CScenarioExpr* condition);
int scenario_build_end();
// CLOSE alone: CLOSE ALL then CLOSE, refused inside a block.
int scenario_build_close();
// MKDIR name: a SYSTEM command of "mkdir <name>".
int scenario_build_mkdir(CScenarioExpr* name);
// SCENARIO : value: opens the file the single name leaf names.
int scenario_build_subscenario(CScenarioExpr* value);
// The first token of a file was a stray character.
void scenario_build_stray(CScenarioExpr* token);
