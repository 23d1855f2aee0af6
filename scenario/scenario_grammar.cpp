/*
 * Turns what the parser recognizes into expression nodes and commands. Values gather on the work
 * list until a command builder takes them, and each finished command goes to the end of
 * current_list, which is the top level or the open part of the innermost block. Opening a block
 * saves the list around it and closing the block restores it, so the two stacks move together.
 * scenario_parse_begin must run first because the builders share one parse state; errors go
 * through scenario_yyerror, which flags the parse as failed.
 */
#include "scenario/scenario_grammar.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/cell_types.h"
#include "runtime/error_report.h"
#include "scenario/scenario_runner.h"
#include "scenario/scenario_scanner.h"
#include "scenario/scenario_state.h"

extern char* scenario_yytext;

namespace {

ScenarioParseState& ps() { return scenario_parse_state; }

bool is_number(const CScenarioExpr* e) { return e->m_kind == CScenarioExpr::NUMBER; }

// Computes a constant operator; false after a reported error.
bool fold(int code, double a, double b, double* out) {
  switch (code) {
    case SC_OP_ADD: *out = a + b; return true;
    case SC_OP_SUBTRACT: *out = a - b; return true;
    case SC_OP_MULTIPLY: *out = a * b; return true;
    case SC_OP_DIVIDE:
      // Reported while parsing, with the text around it; at run time the same division just gives
      // no value.
      if (b == 0.0) {
        scenario_yyerror("Cannot divide by zero");
        return false;
      }
      *out = a / b;
      return true;
    case SC_OP_MODULO: {
      // Widened to 64 bits because the lowest 32-bit value modulo -1 overflows in 32 bits; here it
      // gives 0. The sign follows the dividend: -7 modulo 3 is -1.
      const int64_t d = saturate_to_int32(b);
      if (d == 0) {
        scenario_yyerror("Cannot take modulo of zero");
        return false;
      }
      *out = static_cast<double>(static_cast<int64_t>(saturate_to_int32(a)) % d);
      return true;
    }
    case SC_OP_POWER: *out = std::pow(a, b); return true;
    case SC_OP_ROUND: *out = std::floor(a + 0.5); return true;
    case SC_OP_CEIL: *out = std::ceil(a); return true;
    case SC_OP_FLOOR: *out = std::floor(a); return true;
    case SC_OP_ABS: *out = std::fabs(a); return true;
    case SC_OP_AND: *out = saturate_to_int32(a) != 0 && saturate_to_int32(b) != 0; return true;
    case SC_OP_OR: *out = saturate_to_int32(a) != 0 || saturate_to_int32(b) != 0; return true;
    case SC_OP_NOT: *out = a == 0.0; return true;
    case SC_OP_EQ: *out = a == b; return true;
    case SC_OP_NEQ: *out = a != b; return true;
    case SC_OP_LT: *out = a < b; return true;
    case SC_OP_LE: *out = a <= b; return true;
    case SC_OP_GT: *out = a > b; return true;
    case SC_OP_GE: *out = a >= b; return true;
    case SC_OP_SHR:
    case SC_OP_SHL: {
      const int32_t v = saturate_to_int32(a);
      // Masking keeps the count within 0 to 31, as a larger shift of a 32-bit value is undefined:
      // 1 << 33 becomes 1 << 1, which is 2.
      const unsigned n = static_cast<uint32_t>(saturate_to_int32(b)) & 31u;
      *out = code == SC_OP_SHR
                 ? static_cast<double>(v >> n)
                 : static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(v) << n));
      return true;
    }
    default: return false;
  }
}

bool is_string_variable_target(const CScenarioExpr* e) {
  if (e->m_kind != CScenarioExpr::NAME) return false;
  const std::string& t = e->m_text;
  // The second dollar sign must be the last character: "$dir$" passes, "$a$b$" and "$dir" do not.
  if (t.size() < 2 || t[0] != '$') return false;
  return t.find('$', 1) == t.size() - 1;
}

void delete_work() {
  for (CScenarioExpr* e : ps().work) delete e;
  ps().work.clear();
}

// The command takes the work list after target.
int command_from_work(int code, CScenarioExpr* target) {
  std::vector<CScenarioExpr*> params;
  params.reserve(ps().work.size() + 1);
  params.push_back(target);
  params.insert(params.end(), ps().work.begin(), ps().work.end());
  // Cleared without deleting, because the nodes go to the command.
  ps().work.clear();
  return scenario_build_command(code, std::move(params));
}

void append(std::unique_ptr<CScenarioCommand> command) {
  ps().current_list->push_back(std::move(command));
}

std::unique_ptr<CScenarioCommand> make_command(int code, std::vector<CScenarioExpr*>& params) {
  auto command = std::make_unique<CScenarioCommand>(code);
  command->m_params = std::move(params);
  return command;
}

}  // namespace

void scenario_parse_begin(CScenarioCommandList* list) {
  // Frees values left by an earlier parse. The list must outlive the parse, since current_list
  // points into it.
  scenario_parse_free_work();
  ps().current_list = &list->m_commands;
  ps().block = nullptr;
  ps().block_stack.clear();
  ps().list_stack.clear();
  ps().error_flag = 0;
}

void scenario_parse_free_work() { delete_work(); }

// Rewords two standard Bison messages, then adds the file and, where allowed, the text around the
// token. It does not stop the parse itself; builders that call it return 0, and
// scenario_parse_begin clears the flag.
void scenario_yyerror(const char* message) {
  if (std::strcmp(message, "syntax error") == 0) message = "parse error";
  if (std::strcmp(message, "memory exhausted") == 0) message = "parser stack overflow";
  std::string text = std::string(message) + " in file: " + scenario_current_file();
  if (scenario_current_file_quotable()) {
    const char* token = scenario_yytext != nullptr ? scenario_yytext : "";
    text += " at or near [" + scenario_error_context() + "][" + token + "]";
  } else {
    text += " (it has no Marbo Scenario header: not a scenario file, its text is not quoted)";
  }
  report_error(text.c_str(), nullptr);
  ps().error_flag = 1;
}

CScenarioExpr* scenario_build_number(double value) {
  auto* e = new CScenarioExpr(CScenarioExpr::NUMBER);
  e->m_number = value;
  return e;
}

CScenarioExpr* scenario_build_name(const char* text) {
  auto* e = new CScenarioExpr(CScenarioExpr::NAME);
  e->m_text = text;
  return e;
}

namespace {

// An operator node over left and right (the same node for a unary operator).
CScenarioExpr* operator_node(int code, CScenarioExpr* left, CScenarioExpr* right) {
  auto* e = new CScenarioExpr(CScenarioExpr::OPERATOR);
  e->m_operator = code;
  e->m_pLeft = left;
  e->m_pRight = right;
  return e;
}

}  // namespace

// Folds two literal numbers at once and reuses a for the result: 3 * 4 becomes one node with 12.
// UNIFORM stays an operator so that each evaluation draws anew. After a folding error both
// operands are freed and null is returned, so the caller must check for it.
CScenarioExpr* scenario_build_binary(int code, CScenarioExpr* a, CScenarioExpr* b) {
  if (code != SC_OP_UNIFORM && is_number(a) && is_number(b)) {
    double v = 0.0;
    const bool ok = fold(code, a->m_number, b->m_number, &v);
    delete b;
    if (!ok) {
      delete a;
      return nullptr;
    }
    a->m_number = v;
    return a;
  }
  return operator_node(code, a, b);
}

// The node is stored as both operands because the evaluators and IsComplete require two children;
// DeleteChildren allows for the sharing. The 0.0 given to fold only fills the unused second
// operand.
CScenarioExpr* scenario_build_unary(int code, CScenarioExpr* a) {
  if (is_number(a)) {
    double v = 0.0;
    fold(code, a->m_number, 0.0, &v);
    a->m_number = v;
    return a;
  }
  return operator_node(code, a, a);
}

// Converts the name node in place: its text stays as the model variable's name and the index
// becomes the left child. The right child stays null, which EvalNumber allows for this operator.
CScenarioExpr* scenario_build_indexed(CScenarioExpr* node, CScenarioExpr* index) {
  node->m_kind = CScenarioExpr::OPERATOR;
  node->m_operator = SC_OP_GLOBAL;
  node->m_pLeft = index;
  return node;
}

int scenario_build_command(int code, std::vector<CScenarioExpr*> params) {
  append(make_command(code, params));
  return 1;
}

int scenario_build_push(CScenarioExpr* value) {
  if (static_cast<int>(ps().work.size()) >= SCENARIO_WORK_LIST_MAX) {
    delete value;
    char text[64];
    // The count must be written into the message before delete_work empties the list.
    std::snprintf(text, sizeof text, "Too many items '%d' in list",
                  static_cast<int>(ps().work.size()));
    delete_work();
    scenario_yyerror(text);
    return 0;
  }
  ps().work.push_back(value);
  return 1;
}

int scenario_build_assignment(CScenarioExpr* target) {
  // A single value for "$dir$" creates the string variable dir; several values, or a target
  // without the dollar signs, make an ordinary assignment.
  if (is_string_variable_target(target) && ps().work.size() == 1) {
    CScenarioExpr* value = ps().work[0];
    ps().work.clear();
    target->m_text = target->m_text.substr(1, target->m_text.size() - 2);
    return scenario_build_command(SC_CMD_CREATE_STRING_VARIABLE, {target, value});
  }
  return command_from_work(SC_CMD_ASSIGNMENT, target);
}

int scenario_build_indexed_assignment(CScenarioExpr* target, CScenarioExpr* index) {
  if (is_string_variable_target(target) && ps().work.size() == 1) {
    delete target;
    delete index;
    delete_work();
    scenario_yyerror("ERROR cannot index string variables");
    return 0;
  }
  // Unlike in scenario_build_indexed the target stays a name, which is why DeleteChildren also
  // frees a name's left child.
  target->m_pLeft = index;
  return command_from_work(SC_CMD_ASSIGNMENT, target);
}

int scenario_build_sequenced(CScenarioExpr* target, CScenarioExpr* file) {
  if (is_string_variable_target(target)) {
    delete target;
    delete file;
    scenario_yyerror("ERROR cannot use SEQUENCED keyword for creating script variables");
    return 0;
  }
  return scenario_build_command(SC_CMD_ASSIGNMENT_SEQ, {target, file});
}

int scenario_build_legend(CScenarioExpr* name) { return command_from_work(SC_CMD_LEGEND, name); }

int scenario_build_block(int code, std::vector<CScenarioExpr*> params) {
  if (code == SC_CMD_WILDCARD_LOOP || code == SC_CMD_SEQUENCED_LOOP) {
    // The first parameter must be a name with both dollar signs: "$f$" becomes f.
    std::string& v = params[0]->m_text;  // the loop variable, without its dollar signs
    v = v.substr(1, v.size() - 2);
  }
  auto command = make_command(code, params);
  command->m_pBody = std::make_unique<ScenarioCommandSeq>();
  if (code == SC_CMD_IF) command->m_pElse = std::make_unique<ScenarioCommandSeq>();
  // Taken before append moves the command away; it stays valid while the list grows, because the
  // list holds pointers.
  CScenarioCommand* block = command.get();
  append(std::move(command));
  ps().block_stack.push_back(block);
  ps().block = block;
  // The enclosing list is saved before current_list moves into the body.
  ps().list_stack.push_back(ps().current_list);
  ps().current_list = block->m_pBody.get();
  return 1;
}

int scenario_build_else() {
  CScenarioCommand* block = ps().block;
  // The last test refuses a second ELSE, when commands already go to the else part.
  if (block == nullptr || block->m_code != SC_CMD_IF || ps().current_list == block->m_pElse.get()) {
    scenario_yyerror("Can only apply an ELSE to an IF nested command");
    return 0;
  }
  ps().current_list = block->m_pElse.get();
  return 1;
}

int scenario_build_else_if(CScenarioExpr* condition) {
  CScenarioCommand* block = ps().block;
  if (block == nullptr || block->m_code != SC_CMD_IF) {
    delete condition;
    scenario_yyerror("Can only apply an ELSE to an IF nested command");
    return 0;
  }
  // ELSE IF becomes an IF inside the else part and replaces the open block on the stack instead of
  // being pushed. list_stack is left alone, so a single END closes the whole chain and returns to
  // the list around the first IF.
  auto nested = std::make_unique<CScenarioCommand>(SC_CMD_IF);
  nested->m_params.push_back(condition);
  nested->m_pBody = std::make_unique<ScenarioCommandSeq>();
  nested->m_pElse = std::make_unique<ScenarioCommandSeq>();
  CScenarioCommand* inner = nested.get();
  block->m_pElse->push_back(std::move(nested));
  ps().block_stack.back() = inner;
  ps().block = inner;
  ps().current_list = inner->m_pBody.get();
  return 1;
}

int scenario_build_end() {
  if (ps().block_stack.empty() || ps().list_stack.empty()) {
    scenario_yyerror("Invalid end command");
    return 0;
  }
  ps().block_stack.pop_back();
  ps().block = ps().block_stack.empty() ? nullptr : ps().block_stack.back();
  ps().current_list = ps().list_stack.back();
  ps().list_stack.pop_back();
  return 1;
}

int scenario_build_close() {
  // Refused inside a block, where the -2 with which CLOSE ends the script would count as a failure
  // of the body. CLOSE ALL is added ahead of CLOSE, since no command after CLOSE runs.
  if (ps().block != nullptr) {
    scenario_yyerror("Cannot apply CLOSE command within nested commands");
    return 0;
  }
  scenario_build_command(SC_CMD_CLOSE_ALL, {});
  return scenario_build_command(SC_CMD_CLOSE, {});
}

int scenario_build_mkdir(CScenarioExpr* name) {
  name->m_text = "mkdir " + name->m_text;
  std::vector<CScenarioExpr*> params{name};
  auto command = make_command(SC_CMD_SYSTEM, params);
  // Must be set before append takes the command, so scenario_build_command cannot be used here.
  command->m_bMakeFolder = 1;
  append(std::move(command));
  return 1;
}

int scenario_build_subscenario(CScenarioExpr* value) {
  const bool simple = value->m_kind == CScenarioExpr::NAME && value->m_pLeft == nullptr;
  // Copied because the node is freed before the file is opened. No command is added: the file is
  // opened during the parse, with the path as written and no variables expanded here.
  const std::string path = value->m_text;
  delete value;
  if (!simple) {
    scenario_yyerror("Subscenario filenames must be simple strings");
    return 0;
  }
  if (scenario_open_file(path.c_str()) != 1) {
    scenario_yyerror("Could not open file");
    return 0;
  }
  return 1;
}

void scenario_build_stray(CScenarioExpr* token) {
  // Built before the token is deleted, as it needs the token's text.
  const std::string text = "Invalid command token '" + token->m_text + "' found";
  delete token;
  scenario_yyerror(text.c_str());
}
