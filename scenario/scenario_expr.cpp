/*
 * Evaluates the expression trees of scenario scripts to a number or to text, and frees them. The
 * two evaluations call each other: a string evaluation first tries an operator as a number, while
 * length and comparisons fall back from numbers to strings. Names are expanded on each evaluation
 * from the string variables of the context list, and numbers may also come from the loaded model.
 * A result of 0 means there is no value, and the caller decides whether to try the other form or
 * give up.
 */
#include "scenario/scenario_expr.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "engine/landscape_model.h"
#include "raster/global_var.h"
#include "raster/raster_doc.h"
#include "runtime/cell_types.h"
#include "runtime/error_report.h"
#include "runtime/random.h"
#include "scenario/scenario_command_list.h"
#include "scenario/scenario_state.h"

CScenarioCommandList* g_pCurrentScenario = nullptr;

namespace {

void report(const char* text) { report_error(text, nullptr); }

template <typename... Args>
void reportf(const char* format, Args... args) {
  char text[1200];
  std::snprintf(text, sizeof text, format, args...);
  report_error(text, nullptr);
}

// The leading number of text, as the C library's atof reads it but in the C locale.
double leading_number(const std::string& text) {
  const char* p = text.c_str();
  const char* end = p + text.size();
  while (p < end &&
         (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v'))
    ++p;
  // The sign is read by hand because from_chars takes no leading plus; the test for a second sign
  // keeps "+-5" from being read as -5. " -12abc" gives -12.
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  if (p < end && (*p == '+' || *p == '-')) return 0.0;  // one sign only
  double v = 0.0;
  if (std::from_chars(p, end, v).ec != std::errc()) return 0.0;
  return negative ? -v : v;
}

// At least one digit, at most one point, a sign only in the first place; the empty text too.
bool looks_numeric(const std::string& text) {
  if (text.empty()) return true;
  int digits = 0, points = 0;
  // Stricter than leading_number, which also accepts blanks and exponents: "1e5" and " 5" are
  // refused here, while "-.5" passes.
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') ++digits;
    else if (c == '.') ++points;
    else if (!(i == 0 && (c == '+' || c == '-'))) return false;
  }
  return digits > 0 && points <= 1;
}

// "%d" of an integral value, else "%f", in the C locale.
std::string number_text(double v) {
  // A double has at most 309 digits before the point, so 400 characters hold the longest result.
  // 3.0 becomes "3" and 0.5 becomes "0.500000".
  char buf[400];
  std::to_chars_result r;
  if (std::isfinite(v) && std::ceil(v) == v)
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0);
  else if (std::isfinite(v))
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 6);
  else r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

const StringVarMap& string_variables(const CScenarioCommandList* context) {
  static const StringVarMap kNone;
  return context != nullptr && context->m_pStringVariables != nullptr ? *context->m_pStringVariables
                                                                      : kNone;
}

// Relies on the six comparison codes being consecutive; kComparisonFailures is indexed from
// SC_OP_EQ in the same order.
bool is_comparison(int op) { return op >= SC_OP_EQ && op <= SC_OP_GE; }

bool compare(int op, int c) {
  switch (op) {
    case SC_OP_EQ: return c == 0;
    case SC_OP_NEQ: return c != 0;
    case SC_OP_LT: return c < 0;
    case SC_OP_LE: return c <= 0;
    case SC_OP_GT: return c > 0;
    default: return c >= 0;
  }
}

const char* const kComparisonFailures[] = {
    "ERROR invalid equality test specification",  "ERROR invalid inequality test specification",
    "ERROR invalid less than test specification", "ERROR invalid less or equal test specification",
    "ERROR invalid more than test specification", "ERROR invalid more or equal test specification",
};

// Null means that the operator joins or cuts strings; the shifts are handled before this is asked.
const char* string_failure(int op) {
  switch (op) {
    case SC_OP_POWER: return "Error: exponentiation not supported for strings";
    case SC_OP_ROUND: return "Error: rounding not supported for strings";
    case SC_OP_CEIL: return "Error: ceiling not supported for strings";
    case SC_OP_FLOOR: return "Error: floor not supported for strings";
    case SC_OP_ABS: return "Error: absolute value not supported for strings";
    case SC_OP_UNIFORM: return "Error: uniform random number generation not supported for strings";
    case SC_OP_AND: return "Error: logical conjunction not supported for strings";
    case SC_OP_OR: return "Error: logical disjunction not supported for strings";
    case SC_OP_NOT: return "Error: logical negation not supported for strings";
    case SC_OP_EQ: return "Error: equality not supported for strings";
    case SC_OP_NEQ: return "Error: inequality not supported for strings";
    case SC_OP_LT: return "Error: less-than not supported for strings";
    case SC_OP_LE: return "Error: less-or-equal not supported for strings";
    case SC_OP_GT: return "Error: more-than not supported for strings";
    case SC_OP_GE: return "Error: mre-or-equal not supported for strings";
    default: return nullptr;
  }
}

// The text of a before the last occurrence of b, when that occurrence starts after a's first
// character; otherwise a.
std::string before_last(const std::string& a, const std::string& b) {
  // An empty b matches everywhere and would hold the loop below at one position for ever.
  if (b.empty()) return a;
  size_t last = std::string::npos;
  for (size_t at = a.find(b); at != std::string::npos; at = a.find(b, at + b.size())) last = at;
  return last != std::string::npos && last >= 1 ? a.substr(0, last) : a;
}

}  // namespace

void scenario_install_model_access(const ScenarioModelAccess& access) { scenario_state.model_access = access; }

std::string scenario_number_text(double v) { return number_text(v); }

const GlobalVarMap* scenario_model_globals() {
  if (scenario_state.model_access.globals == nullptr || find_document_by_name("") == nullptr) return nullptr;
  return scenario_state.model_access.globals();
}

CScenarioExpr::~CScenarioExpr() { DeleteChildren(); }

// A unary operator holds one node as both operands, so the left one is deleted only when it
// differs from the right. Each delete runs the child's destructor, which frees its own subtree the
// same way.
void CScenarioExpr::DeleteChildren() {
  if (m_kind == NUMBER) return;  // a name's left child is the index of an indexed assignment
  CScenarioExpr* right = m_pRight;
  CScenarioExpr* left = m_pLeft;
  m_pLeft = m_pRight = nullptr;
  delete right;
  if (left != right) delete left;
}

int CScenarioExpr::IsComplete() const {
  if (m_kind == NAME) return m_text.empty() ? 0 : 1;
  if (m_kind != OPERATOR) return 1;
  return m_pLeft != nullptr && m_pRight != nullptr && m_pLeft->IsComplete() &&
                 m_pRight->IsComplete()
             ? 1
             : 0;
}

// Works by recursion over the operands. Test the result before using *out: the name text 12abc
// gives 0 but leaves 12 in *out. Some failures, such as division by zero, give no message even
// with report_flag set.
int CScenarioExpr::EvalNumber(CScenarioCommandList* context, double* out, int report_flag,
                              int use_globals) const {
  *out = 0.0;
  if (m_kind == NAME) {
    std::string expanded;
    const GlobalVarMap* globals = use_globals ? scenario_model_globals() : nullptr;
    if (!expand_string_variables(m_text, expanded, string_variables(context), globals, 0)) return 0;
    *out = leading_number(expanded);
    // The whole expanded text must be a number, not just its start; text that expands to nothing
    // counts as 0.
    if (!looks_numeric(expanded)) {
      if (report_flag)
        reportf("ERROR invalid specification - String variable must be numeric: %s (%s)",
                m_text.c_str(), expanded.c_str());
      return 0;
    }
    return 1;
  }
  if (m_kind != OPERATOR) {
    *out = m_number;
    return 1;
  }

  const int op = m_operator;
  if (op == SC_OP_GLOBAL) {
    const GlobalVarMap* globals = scenario_model_globals();
    if (globals == nullptr) return 0;
    auto it = globals->find(m_text);
    // A name the model does not have evaluates to 0 with success, while a missing model is a
    // failure.
    if (it == globals->end() || it->second == nullptr) return 1;
    const CGlobalVar* var = it->second;
    int32_t index = 0;
    if (m_pLeft != nullptr) {
      double v;
      if (!m_pLeft->EvalNumber(context, &v, report_flag, use_globals)) return 0;
      index = saturate_to_int32(v);
    }
    // A single value may be read without an index, as element 0, but an array may not; with a
    // depth of 3, indexes 0 to 2 are valid. These messages ignore report_flag, and the call still
    // gives 1 with *out at 0.
    if (var->GetDepth() > 1 && m_pLeft == nullptr) {
      reportf("ERROR need to access vector/array global variable/constant with index: %s.",
              m_text.c_str());
    } else if (index < 0 || index >= var->GetDepth()) {
      reportf("ERROR out of bound index to vector/array global variable/constant: %s[%d].",
              m_text.c_str(), index);
    } else if (var->GetKind() == GLOBAL_VAR_OUTPUT) {
      reportf("ERROR cannot access global output variable as a number: %s.", m_text.c_str());
    } else {
      *out = var->GetValue(index);
    }
    return 1;
  }
  if (m_pLeft == nullptr || m_pRight == nullptr) return 0;

  if (op == SC_OP_ABS) {
    double v;
    // Tried without messages, since failing here may just mean that the operand is text. '-12'
    // gives 12, while 'abc' gives its length 3 in bytes.
    if (m_pLeft->EvalNumber(context, &v, 0, use_globals)) {
      *out = std::fabs(v);
      return 1;
    }
    std::string s;
    if (m_pLeft->EvalString(context, &s, 0)) {
      *out = static_cast<double>(s.size());
      return 1;
    }
    if (report_flag) report("ERROR invalid absolute value/string length specification");
    return 0;
  }

  if (is_comparison(op)) {
    double a, b;
    // Unless both sides are numeric, both are compared as text: '10' < '9' gives 0, but '10a' <
    // '9' gives 1 because '1' sorts before '9'.
    if (m_pLeft->EvalNumber(context, &a, 0, use_globals) &&
        m_pRight->EvalNumber(context, &b, 0, use_globals)) {
      *out = compare(op, a < b ? -1 : a > b ? 1 : 0) ? 1.0 : 0.0;
      return 1;
    }
    std::string sa, sb;
    if (m_pLeft->EvalString(context, &sa, 0) && m_pRight->EvalString(context, &sb, 0)) {
      *out = compare(op, std::strcmp(sa.c_str(), sb.c_str())) ? 1.0 : 0.0;
      return 1;
    }
    if (report_flag) report(kComparisonFailures[op - SC_OP_EQ]);
    return 0;
  }

  double a, b;
  // A unary operator evaluates its one node twice and uses a. Rounding a UNIFORM expression
  // therefore calls random_uniform twice.
  if (!m_pLeft->EvalNumber(context, &a, report_flag, use_globals)) return 0;
  if (!m_pRight->EvalNumber(context, &b, report_flag, use_globals)) return 0;
  switch (op) {
    case SC_OP_SUBTRACT: *out = a - b; break;
    case SC_OP_MULTIPLY: *out = a * b; break;
    case SC_OP_DIVIDE:
      if (b == 0.0) return 0;
      *out = a / b;
      break;
    case SC_OP_MODULO: {
      // The divisor is truncated before the zero test, so 0.5 counts as zero and fails. fmod keeps
      // the sign of the dividend: -7.9 modulo 3 becomes -7 modulo 3, which is -1.
      const double d = std::trunc(b);
      if (d == 0.0 || std::isnan(d)) return 0;
      *out = std::fmod(std::trunc(a), d);
      break;
    }
    case SC_OP_POWER: *out = std::pow(a, b); break;
    // Halves go up: 2.5 gives 3 and -2.5 gives -2.
    case SC_OP_ROUND: *out = std::floor(a + 0.5); break;
    case SC_OP_CEIL: *out = std::ceil(a); break;
    case SC_OP_FLOOR: *out = std::floor(a); break;
    case SC_OP_UNIFORM: *out = a + (b - a) * random_uniform(); break;
    case SC_OP_AND: *out = saturate_to_int32(a) != 0 && saturate_to_int32(b) != 0 ? 1.0 : 0.0; break;
    case SC_OP_OR: *out = saturate_to_int32(a) != 0 || saturate_to_int32(b) != 0 ? 1.0 : 0.0; break;
    case SC_OP_NOT: *out = saturate_to_int32(a) == 0 ? 1.0 : 0.0; break;
    case SC_OP_SHR:
    case SC_OP_SHL: {
      if (!(b > 0.0)) {
        *out = 0.0;
        break;
      }
      // The count wraps at 32, so 8 shifted right by 33 is 8 shifted by 1, which is 4. The left
      // shift goes through unsigned so that bits leaving the top cause no signed overflow.
      const int n = static_cast<int>(static_cast<uint32_t>(saturate_to_int32(b)) % 32u);
      const int32_t v = saturate_to_int32(a);
      *out = op == SC_OP_SHR
                 ? static_cast<double>(v >> n)
                 : static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(v) << n));
      break;
    }
    default: *out = a + b; break;
  }
  return 1;
}

int CScenarioExpr::EvalString(CScenarioCommandList* context, std::string* out,
                              int number_first) const {
  return EvalStringPart(context, out, number_first, false);
}

// Tries the whole tree as a number if asked, then a name, a literal number, an operator as a
// number, and last the string operators. Without number_first the text 007 stays 007; with it the
// result is 7.
int CScenarioExpr::EvalStringPart(CScenarioCommandList* context, std::string* out, int number_first,
                                  bool operand) const {
  out->clear();
  double v;
  if (number_first && EvalNumber(context, &v, 0, 1)) {
    *out = number_text(v);
    return 1;
  }
  if (m_kind == NAME) {
    if (!expand_string_variables(m_text, *out, string_variables(context), nullptr, 0)) return 0;
    // A name that is the whole value and reads "." or ".." is the full path of that folder;
    // as the operand of a string operator it is the text itself ('a.b.c' / '.' is 'a.b').
    if (!operand && (*out == "." || *out == "..")) {
      std::error_code ec;
      const std::filesystem::path full = std::filesystem::absolute(*out, ec);
      if (!ec && std::filesystem::exists(full, ec)) {
        // Normalizing "/a/b/.." leaves "/a/", so the ending slash is cut afterwards; the size test
        // keeps the root "/" whole.
        std::filesystem::path normal = full.lexically_normal();
        std::string text = normal.string();
        while (text.size() > 1 && text.back() == '/') text.pop_back();
        *out = text;
      }
    }
    return 1;
  }
  if (m_kind != OPERATOR) {
    *out = number_text(m_number);
    return 1;
  }
  // Numbers win over text: '1' + '2' gives 3, and only when that fails, as for 'a1' + '2', are the
  // texts joined to a12.
  if (EvalNumber(context, &v, 0, 1)) {
    *out = number_text(v);
    return 1;
  }

  const int op = m_operator;
  if (op == SC_OP_GLOBAL) {
    *out = m_text;
    return 0;
  }
  if (m_pLeft == nullptr || m_pRight == nullptr) return 0;
  std::string a;
  if (!m_pLeft->EvalStringPart(context, &a, 0, true)) return 0;
  if (op == SC_OP_SHR || op == SC_OP_SHL) {
    double n;
    if (!m_pRight->EvalNumber(context, &n, 1, 1)) return 0;
    if (n > 0.0) {
      // Comparing as doubles first keeps the cast in range; a fraction is dropped. 'model.txt' >>
      // 4 loses its last four characters and gives 'model', and 'model.txt' << 6 loses its first
      // six and gives 'txt'.
      const double len = static_cast<double>(a.size());
      const size_t cut = n >= len ? a.size() : static_cast<size_t>(n);
      *out = op == SC_OP_SHR ? a.substr(0, a.size() - cut) : a.substr(cut);
    } else {
      *out = a;
    }
    return 1;
  }
  std::string b;
  if (!m_pRight->EvalStringPart(context, &b, 0, true)) return 0;
  // Asked once both operands have values, so a failing operand ends the evaluation before this
  // message.
  if (const char* failure = string_failure(op)) {
    report(failure);
    return 0;
  }
  switch (op) {
    // Removes the first occurrence only: 'abcabc' - 'b' gives 'acabc'. A b that is empty or does
    // not occur leaves a as it is.
    case SC_OP_SUBTRACT: {
      const size_t at = a.find(b);
      *out = at == std::string::npos ? a : a.substr(0, at) + a.substr(at + b.size());
      break;
    }
    case SC_OP_DIVIDE: *out = before_last(a, b); break;
    // Removes b where a starts with it: 'data/run' % 'data/' gives 'run'.
    case SC_OP_MODULO: *out = a.compare(0, b.size(), b) == 0 ? a.substr(b.size()) : a; break;
    default: *out = a + b; break;  // add, multiply and unknown codes join
  }
  return 1;
}
