// Calls of the structured-variable kinds for tests: a node on a structured variable with its
// further arguments, constants or record references. While a ConstantLog is alive every
// constant logs its value when evaluated, so a test sees which arguments ran and in what order.
#pragma once

#include <vector>

#include "eval/evaluator.h"
#include "structured_fixture.h"

struct StructArg {
  bool is_ref;
  double value;  // constants
  double multiplier;
  int32_t code;  // references
  int32_t element;
  int32_t index_var;
};
inline StructArg num(double v, double multiplier = 1.0) { return {false, v, multiplier, 0, 0, 0}; }
inline StructArg ref(int32_t code, int32_t element = 0, int32_t index_var = 0) {
  return {true, 0, 1.0, code, element, index_var};
}

inline std::vector<double>& constant_log() {
  static std::vector<double> log;
  return log;
}

class ConstantLog {
 public:
  ConstantLog() {
    saved_ = function_handlers[FUNC_CONSTANT];
    fn_set_handler(FUNC_CONSTANT, [](EvalContext&, Func* node) {
      constant_log().push_back(node->coefs[0]);
      return node->coefs[0];
    });
    constant_log().clear();
  }
  ~ConstantLog() { fn_set_handler(FUNC_CONSTANT, saved_); }
  std::vector<double> take() {
    std::vector<double> out;
    out.swap(constant_log());
    return out;
  }

 private:
  FuncHandler saved_;
};

class StructOps : public ::testing::Test {
 protected:
  // Evaluates kind on the structured variable code with args as sub-expressions 1, 2, ...
  double call(FuncKind kind, int32_t code, std::vector<StructArg> args, int16_t form = 0,
              int32_t element = 0) {
    Func node;
    StructFixture::make_struct(&node, kind, code, 1 + static_cast<int>(args.size()), element, 0,
                               form);
    for (size_t i = 0; i < args.size() && i + 1 < static_cast<size_t>(node.sub_count); ++i) {
      Func* sub = &node.subs[i + 1];
      func_free(sub);
      if (args[i].is_ref)
        StructFixture::make_ref(sub, args[i].code, args[i].element, args[i].index_var);
      else make_constant(sub, args[i].value, args[i].multiplier);
    }
    const double v = fx.eval(&node);
    func_free(&node);
    return v;
  }
  // Sets the record R (two values) or P (one value).
  void record(double a, double b = 0) {
    fx.global(StructFixture::R, 0) = a;
    fx.global(StructFixture::R, 1) = b;
    fx.global(StructFixture::P) = a;
  }
  // First values of a chain, first to last.
  static std::vector<double> values(const LinkContainer* c) {
    std::vector<double> out;
    if (!c) return out;
    for (LinkElement* e = link_element(c->first); e; e = link_element(e->next))
      out.push_back(c->width > 0 ? e->data()[0] : 0.0);
    return out;
  }
  // A one-value container of type in global code, holding vs in order.
  LinkContainer* make(int32_t code, int type, std::vector<double> vs, int edge_width = 1,
                      int element = 0) {
    LinkContainer* c = link_new(type, 1, edge_width);
    for (double v : vs) link_insert_before(c, link_make_element(c, &v), nullptr);
    fx.global(code, element) = c->id;
    return c;
  }

  StructFixture fx;
};
