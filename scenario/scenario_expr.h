// Expressions of scenario scripts: numbers, names and operators, evaluated as numbers or as
// strings each time a command runs, against the string variables of a command list and the
// global variables of the loaded model.
#pragma once

#include <cstdint>
#include <string>

class CScenarioCommandList;

// "%d" of an integral value, else "%f", in the C locale: how a number becomes a string value.
std::string scenario_number_text(double v);

// Operator codes; any other code evaluates as SC_OP_ADD.
enum ScenarioOperator : int {
  SC_OP_ADD = 0,
  SC_OP_SUBTRACT = 1,
  SC_OP_MULTIPLY = 2,
  SC_OP_DIVIDE = 3,
  SC_OP_MODULO = 4,
  SC_OP_POWER = 5,
  SC_OP_ROUND = 6,
  SC_OP_CEIL = 7,
  SC_OP_FLOOR = 8,
  SC_OP_ABS = 9,
  SC_OP_UNIFORM = 10,
  SC_OP_AND = 11,
  SC_OP_OR = 12,
  SC_OP_NOT = 13,
  SC_OP_EQ = 14,
  SC_OP_NEQ = 15,
  SC_OP_LT = 16,
  SC_OP_LE = 17,
  SC_OP_GT = 18,
  SC_OP_GE = 19,
  SC_OP_SHR = 20,
  SC_OP_SHL = 21,
  SC_OP_GLOBAL = 22,
};

class CScenarioExpr {
 public:
  enum Kind : int { NUMBER = 0, NAME = 1, OPERATOR = 2 };

  CScenarioExpr() = default;
  explicit CScenarioExpr(int kind) : m_kind(kind) {}
  ~CScenarioExpr();
  CScenarioExpr(const CScenarioExpr&) = delete;
  CScenarioExpr& operator=(const CScenarioExpr&) = delete;

  // Deletes the right operand, then the left one (once when they are the same node) and
  // clears both; for a name, its index (the left child); nothing for numbers.
  void DeleteChildren();
  // A name with text, a number, or an operator whose operands exist and are complete.
  int IsComplete() const;
  // 1 with *out set, or 0. report lets format and operator messages be reported; use_globals
  // lets a name stand for a single-valued global variable of the loaded model.
  int EvalNumber(CScenarioCommandList* context, double* out, int report, int use_globals) const;
  // 1 with *out set, or 0. number_first tries the whole tree as a number first.
  int EvalString(CScenarioCommandList* context, std::string* out, int number_first) const;

 private:
  // operand: the string is an operand of a string operator, whose "." or ".." stays as it is.
  int EvalStringPart(CScenarioCommandList* context, std::string* out, int number_first,
                     bool operand) const;

 public:
  int m_kind = NUMBER;
  std::string m_text;
  double m_number = 0.0;
  int m_operator = SC_OP_ADD;
  CScenarioExpr* m_pLeft = nullptr;
  CScenarioExpr* m_pRight = nullptr;
};
