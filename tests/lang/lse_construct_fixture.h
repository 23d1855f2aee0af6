// Parses cell-expression bodies on a grid of 10 rows and 10 columns, with a few variables of
// every class, and shows the main expression as a node shape, or the first message.
#pragma once

#include <string>

#include "tests/lang/lse_shape.h"
#include "tests/lang/lse_text_fixture.h"

class LseConstructTest : public LseTextTest {
 protected:
  static constexpr const char* kDefinitions =
      "DEFINITIONS\n"
      "GLOBAL VAR: x, y, m, s, t, r, c, a, v[5]\n"
      "LAYER: friction, f2, f3\n"
      "ENDDEF\n";

  // The body parsed after the definitions: the main expression's shape, or "!" and the
  // first message of a failed parse.
  std::string body_shape(const std::string& body) {
    ce_free(&ce);
    const std::string path = unique("construct.ce");
    write_file(path, std::string("CELLEXPR: t\n") + kDefinitions + body);
    if (parse_cell_expression_file(path.c_str(), &ce, 10, 10, 1, nullptr, 0) != 1)
      return "!" + first_error();
    take_log();
    return shape(ce.registry, ce.main);
  }
  // "= text" as the main expression.
  std::string main_shape(const std::string& text) { return body_shape("= " + text + "\n"); }
};
