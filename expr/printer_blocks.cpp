// Printer rules of the matrix, structured-variable, block and region kinds.
#include <cstring>
#include <initializer_list>

#include "expr/ce_file.h"
#include "expr/printer_detail.h"

namespace printer_detail {
namespace {

// The scalar of the matrix-and-scalar kinds. With two or more sub-expressions it is sub-expression
// 1; otherwise it is coefficient 2 with six decimals, so a stored 2 prints as "2.000000" and an
// absent coefficient as "0.000000".
void matrix_operand(const Writer& w, const Func* n, int indent) {
  if (n->sub_count < 2) w.fixed(coef(n, 2));
  else w.sub(n, 1, indent + 3);
}

// How a structured-variable kind is written: its keyword (the kind's name unless given), the
// keyword of its LINK variant (written for a form other than 0) and which sub-expressions
// are its operands, in order.
struct StructuredText {
  const char* keyword;  // null: the kind's printed name
  const char* link;     // null: no LINK variant
  int8_t operands[4];
  // How many leading entries of operands are used. The unused ones are zero, which would read as
  // sub-expression 0, so loops must stop at count.
  int8_t count;
};

// Finds the row of a kind by its distance from FUNC_REMOVE_ALL, so the rows must stand in the same
// order as the kind constants. Returns null outside FUNC_REMOVE_ALL to FUNC_LINKED.
const StructuredText* structured_text(int kind) {
  static const StructuredText kTexts[] = {
      /* REMOVE ALL */ {nullptr, "REMOVE ALL LINKS", {0}, 1},
      /* REMOVE */ {nullptr, "REMOVE LINK", {0, 1}, 2},
      /* SET */ {nullptr, "SET LINK", {0, 1, 2}, 3},
      /* SET VALUE */ {"SET", "SET LINK", {0, 1, 2, 3}, 4},
      /* SORT */ {nullptr, "SORT LINKS", {0, 1, 2, 3}, 4},
      /* INSERT */ {nullptr, "INSERT LINK", {0, 1}, 2},
      /* UNION */ {nullptr, nullptr, {0, 1}, 2},
      /* INTERSECTION */ {nullptr, nullptr, {0, 1}, 2},
      /* SUBTRACT */ {nullptr, nullptr, {0, 1}, 2},
      /* REMOVE HEAD */ {nullptr, nullptr, {0}, 1},
      /* REMOVE TAIL */ {nullptr, nullptr, {0}, 1},
      /* REMOVE AT INDEX */ {nullptr, nullptr, {0, 1}, 2},
      /* INSERT HEAD */ {nullptr, nullptr, {0, 1}, 2},
      /* INSERT TAIL */ {nullptr, nullptr, {0, 1}, 2},
      /* INSERT BEFORE */ {nullptr, nullptr, {0, 1, 2}, 3},
      /* INSERT AFTER */ {nullptr, nullptr, {0, 1, 2}, 3},
      // The language inserts at a position with INSERT ATINDEX.
      /* INSERT BEFORE INDEX */ {"INSERT ATINDEX", nullptr, {0, 1, 2}, 3},
      /* ADD CHILD: by form, below */ {"INSERT CHILD", nullptr, {0, 1, 2, 3}, 4},
      /* INSERT LINK */ {nullptr, nullptr, {0, 1, 2, 3}, 4},
      /* SIZE */ {nullptr, "SIZE LINKS", {0}, 1},
      /* IS EMPTY */ {nullptr, "IS EMPTY LINKS", {0}, 1},
      /* FIRST */ {nullptr, "FIRST LINK", {0}, 1},
      /* NEXT */ {nullptr, "NEXT LINK", {0, 1}, 2},
      /* PREV */ {nullptr, "PREV LINK", {0, 1}, 2},
      /* GET: sub-expression 1 receives the record */ {nullptr, "GET LINK", {0, 2}, 2},
      /* GET VALUE */ {"GET", "GET LINK", {0, 1, 2}, 3},
      /* FIND */ {nullptr, "FIND LINK", {0, 1, 2}, 3},
      /* FIND NEXT */ {nullptr, "FIND NEXT LINK", {0, 1, 2, 3}, 4},
      /* CONTAINS */ {nullptr, "CONTAINS LINK", {0, 1}, 2},
      /* GET HEAD */ {nullptr, nullptr, {0}, 1},
      /* GET TAIL */ {nullptr, nullptr, {0}, 1},
      /* TAIL */ {nullptr, nullptr, {0}, 1},
      /* GET AT INDEX */ {nullptr, nullptr, {0, 2}, 2},
      /* POS AT INDEX */ {nullptr, nullptr, {0, 1}, 2},
      // The language's words for building trees and counting children.
      /* ADD ROOT */ {"INSERT ROOT", nullptr, {0, 1}, 2},
      /* NUM CHILDREN */ {"CHILDREN", nullptr, {0, 1}, 2},
      /* GET CHILD */ {nullptr, nullptr, {0, 1, 2, 3}, 4},
      /* CHILD */ {nullptr, nullptr, {0, 1, 2}, 3},
      /* LINKED */ {nullptr, nullptr, {0, 1, 2, 3}, 4},
  };
  // Catches a row that is missing or extra, but not two rows that have changed places; a new kind
  // inside the range needs its row at the matching position.
  static_assert(sizeof kTexts / sizeof kTexts[0] == FUNC_LINKED - FUNC_REMOVE_ALL + 1);
  if (kind < FUNC_REMOVE_ALL || kind > FUNC_LINKED) return nullptr;
  return &kTexts[kind - FUNC_REMOVE_ALL];
}

// Writes keyword, parenthesis and operands from the table row. INITIALIZE and TERMINATE have no
// row and are dealt with first.
void structured(const Writer& w, const Func* n, int kind, int indent) {
  if (kind == FUNC_INITIALIZE || kind == FUNC_TERMINATE) {
    // Behind "//": the language reads these back as a comment.
    w.text(kind == FUNC_INITIALIZE ? "// INITIALIZE(" : "// TERMINATE(");
    // The operand is sub-expression 0 if there is one, else the first variable, with the second
    // variable in brackets as its index when it is set.
    if (n->sub_count > 0) {
      w.sub(n, 0, indent + 3);
    } else {
      w.v1(n);
      if (n->second_var != 0) {
        w.text("[");
        w.w(n);
        w.text("]");
      }
    }
    w.text(")");
    return;
  }
  // The row is used without a null check, so a kind that gets this far must lie within the table's
  // range.
  const StructuredText* t = structured_text(kind);
  int count = t->count;
  // Forms 1 and 2 drop the fourth operand of the table row. Other forms fall through to the row
  // itself and, as it has no LINK keyword, print INSERT CHILD with four operands.
  if (kind == FUNC_ADD_CHILD && (n->form == 1 || n->form == 2)) {
    // A binary tree's left or right child: three operands.
    w.text(n->form == 1 ? "INSERT LEFT CHILD" : "INSERT RIGHT CHILD");
    count = 3;
  } else if (n->form != 0 && t->link) {
    w.text(t->link);
  } else {
    w.text(t->keyword ? t->keyword : func_kind_name(kind));
  }
  w.text("(");
  for (int i = 0; i < count; ++i) {
    if (i > 0) w.text(", ");
    // The operand number comes from the row, not from i. FUNC_GET holds {0, 2}, so it prints
    // sub-expressions 0 and 2 and passes over 1, which is where the record goes.
    w.sub(n, t->operands[i], indent + 3);
  }
  w.text(")");
}

// "ENDFN" aligned with the line that opened a block whose node sits at indentation k.
void block_end(const Writer& w, int64_t blanks) {
  w.blanks(blanks);
  w.text("ENDFN");
  w.line_end();
}

// Hands the nested statements to the assignment printer with this writer's own stream, registry
// and local names, so local references inside the block resolve against the same table.
void body(const Writer& w, const AssignmentList* list, int indent) {
  assign_list_print(list, w.reg, w.out, indent, w.locals, w.local_count);
}

// The opening line starts where the stream stands, the statements are given indentation k and
// ENDFN goes further left. For an OVER block at k = 6, ENDFN is preceded by 3 blanks.
void block(const Writer& w, const Func* n, int kind, int k) {
  switch (kind) {
    case FUNC_OVER_REGION:
    case FUNC_OVER_INDEX:
    case FUNC_AT_LOCATION:
    case FUNC_WHILE:
      w.text(kind == FUNC_AT_LOCATION ? "AT LOCATION " : kind == FUNC_WHILE ? "WHILE " : "OVER ");
      w.sub(n, 0, k + 3);
      w.line_end();
      body(w, n->list, k);
      block_end(w, int64_t{k} - 3);
      break;
    case FUNC_SWITCH: {
      w.text("SWITCH(");
      w.sub(n, 0, k + 3);
      w.text(")");
      w.line_end();
      // Coefficient 0 is the number of the first class, 0 when absent. It is held in 64 bits so
      // that adding j below cannot overflow.
      const int64_t first_class = coef_int(coef(n, 0));
      for (int32_t j = 1; j < n->sub_count; ++j) {
        const AssignmentList* cases = n->subs[j].list;
        // A class without a list is left out, but numbers come from j, so later classes keep
        // theirs: with a first class of 1 and no list in sub-expression 2, the output has CLASS 1
        // and then CLASS 3.
        if (!cases) continue;
        w.blanks(k);
        w.text("CLASS ");
        w.decimal(first_class + j - 1);
        w.text(":");
        w.line_end();
        w.blanks(k);
        body(w, cases, k);
      }
      // The class bodies sit one step deeper than those of the other blocks, so ENDFN goes back 6
      // columns instead of 3.
      block_end(w, int64_t{k} - 6);
      break;
    }
    case FUNC_DECISION_IF:
      w.text("IF ");
      w.sub(n, 0, k + 3);
      w.line_end();
      body(w, n->list, k);
      // The condition is sub-expression 0 and the IF branch is the node's own list; the ELSE
      // branch is the list carried by sub-expression 1, whose other fields are not looked at.
      if (n->sub_count > 1) {
        w.line_end();
        w.blanks(int64_t{k} - 3);
        w.text("ELSE");
        w.line_end();
        body(w, n->subs[1].list, k);
      }
      block_end(w, int64_t{k} - 3);
      break;
    default: break;
  }
}

// Region operands separated by ", ": sub-expressions or truncated coefficients.
void subs_list(const Writer& w, const Func* n, std::initializer_list<int32_t> which, int indent) {
  // The indices are written in the order given, which need not be ascending: {2, 3, 1} puts
  // sub-expression 1 last.
  bool first = true;
  for (int32_t i : which) {
    if (!first) w.text(", ");
    first = false;
    w.sub(n, i, indent);
  }
}
// Covers from up to but not including to, and writes nothing for an empty range. Coefficients 1.9,
// 2 and 3 printed over 0 to 4 give "1, 2, 3, 0", as the absent fourth one reads as 0.
void ints_list(const Writer& w, const Func* n, int32_t from, int32_t to) {
  for (int32_t i = from; i < to; ++i) {
    if (i > from) w.text(", ");
    w.integer(coef(n, i));
  }
}

void close_line(const Writer& w) {
  w.text(")");
  w.line_end();
}

// The number of sub-expressions tells where the operands are. When a decision is present it is
// sub-expression 0 and pushes operand expressions up by one; when operands are constants they are
// in the coefficients. A changed count test has to be matched in the test that prints the decision
// line.
void region(const Writer& w, const Func* n, int kind, int indent) {
  const int in3 = indent + 3;
  const int32_t subs = n->sub_count;
  switch (kind) {
    case FUNC_REGION_WHOLE_MAP:
      w.text("REGION WHOLE MAP");
      w.line_end();
      if (subs == 1) decision_line(w, n, indent, in3);
      break;
    case FUNC_REGION_RECT:
      w.text("REGION RECT(");
      // Five sub-expressions are a decision and four operands, four are operands alone. Any other
      // count takes the operands from coefficients 0 to 3, and a single sub-expression is then the
      // decision.
      if (subs == 5) subs_list(w, n, {1, 2, 3, 4}, in3);
      else if (subs == 4) subs_list(w, n, {0, 1, 2, 3}, in3);
      else ints_list(w, n, 0, 4);
      close_line(w);
      if (subs == 1 || subs == 5) decision_line(w, n, indent, in3);
      break;
    case FUNC_REGION_CENTRED: {
      w.text("REGION CENTRED(");
      if (subs > 1) {
        subs_list(w, n, {1, 2}, in3);
      } else {
        // These constants keep their decimals, unlike the truncated ones of RECT and VECTOR.
        w.fixed(coef(n, 0));
        w.text(", ");
        w.fixed(coef(n, 1));
      }
      // One code holds both shape and wrapping: 0 and 1 are CARDINAL, 4 and 5 RECT, the rest
      // EUCLIDEAN, and 1, 3 and 5 add WRAPPED. Code 3 thus prints ", EUCLIDEAN, WRAPPED".
      const int32_t shape = coef_int(coef(n, 2));
      w.text(shape == 0 || shape == 1   ? ", CARDINAL"
             : shape == 4 || shape == 5 ? ", RECT"
                                        : ", EUCLIDEAN");
      if (shape == 1 || shape == 3 || shape == 5) w.text(", WRAPPED");
      close_line(w);
      // A decision that is the constant one is left out of the text, here and for VECTOR.
      if ((subs == 1 || subs == 3) && !sub_is(n, 0, FUNC_ONE)) decision_line(w, n, indent, in3);
      break;
    }
    case FUNC_REGION_VECTOR: {
      w.text("REGION VECTOR(");
      if (subs > 1) subs_list(w, n, {1, 2}, in3);
      else ints_list(w, n, 0, 2);
      const int32_t wrap = coef_int(coef(n, 2));
      if (wrap == 1 || wrap == 3) w.text(", WRAPPED");
      close_line(w);
      if ((subs == 1 || subs == 3) && !sub_is(n, 0, FUNC_ONE)) decision_line(w, n, indent, in3);
      break;
    }
    case FUNC_REGION_COST_SURFACE:
      w.text("REGION COST SURFACE(");
      // Sub-expressions 0 and 1 are the decision and the cost in both layouts. With a form other
      // than 0 the first two operands are sub-expressions 2 and 3 and the optional ones 4 and 5;
      // with form 0 the first two are coefficients and the optional ones move down to 2 and 3.
      if (n->form != 0) {
        subs_list(w, n, {2, 3}, in3);
        for (int32_t i = 4; i < subs && i <= 5; ++i) {
          w.text(", ");
          w.sub(n, i, in3);
        }
      } else {
        ints_list(w, n, 0, 2);
        for (int32_t i = 2; i < subs && i <= 3; ++i) {
          w.text(", ");
          w.sub(n, i, in3);
        }
      }
      w.text(", ");
      w.v(n);
      close_line(w);
      w.blanks(int64_t{indent} + 3);
      w.text("COST ");
      w.sub(n, 1, in3);
      w.line_end();
      w.blanks(int64_t{indent} + 3);
      // This decision is written even when it is the constant one, and its line is left open,
      // unlike that of decision_line.
      w.text("DECISION ");
      w.sub(n, 0, in3);
      break;
    case FUNC_REGION_LEAST_COST_PATH:
    case FUNC_REGION_LEAST_COST_PATH_2:
      w.text(n->form != 0 ? "REGION LEAST COST CORRIDOR(" : "REGION LEAST COST PATH(");
      // The first kind gives sub-expression 1 a COST line of its own. The second puts it inside
      // the parentheses as third operand, followed by sub-expression 4 when there is one.
      if (kind == FUNC_REGION_LEAST_COST_PATH) {
        subs_list(w, n, {2, 3}, in3);
        close_line(w);
        w.blanks(int64_t{indent} + 3);
        w.text("COST ");
        w.sub(n, 1, in3);
        w.line_end();
      } else {
        subs_list(w, n, {2, 3, 1}, in3);
        if (subs > 4) {
          w.text(", ");
          w.sub(n, 4, in3);
        }
        close_line(w);
      }
      w.blanks(int64_t{indent} + 3);
      w.text("DECISION ");
      w.sub(n, 0, in3);
      break;
    case FUNC_REGION_LOCATION_LIST:
      w.text("REGION LOCATION LIST");
      // Three layouts: a form above 1 names a variable and one operand; form 0 or 1 with several
      // sub-expressions is a multi-line list closed by ENDFN; the rest, negative forms included,
      // is a list of coefficients on one line.
      if (n->form > 1) {
        w.text("(");
        w.v1(n);
        w.text(", ");
        w.sub(n, 1, in3);
        close_line(w);
        if (!sub_is(n, 0, FUNC_ONE)) decision_line(w, n, indent, in3);
      } else if (n->form >= 0 && subs > 1) {
        w.line_end();
        decision_line(w, n, indent, in3);
        // Constant entries come before computed ones. The latter start at 1 because sub-expression
        // 0 has already been written as the decision.
        for (int32_t j = 0; j < n->coef_count; ++j) {
          w.blanks(int64_t{indent} + 3);
          w.integer(n->coefs[j]);
          w.line_end();
        }
        for (int32_t j = 1; j < subs; ++j) {
          w.blanks(int64_t{indent} + 3);
          w.sub(n, j, in3);
          w.line_end();
        }
        block_end(w, indent);
      } else {
        w.text("(");
        ints_list(w, n, 0, n->coef_count);
        close_line(w);
        if (subs == 1) decision_line(w, n, indent, in3);
      }
      break;
    case FUNC_INDEX_SEQUENCE:
      w.text("INDEX SEQUENCE(");
      // The constant operands are coefficients 1 and 2; coefficient 0 is not printed.
      if (subs == 3) subs_list(w, n, {1, 2}, in3);
      else if (subs == 2) subs_list(w, n, {0, 1}, in3);
      else ints_list(w, n, 1, 3);
      close_line(w);
      if (subs == 1 || subs == 3) decision_line(w, n, indent, in3);
      break;
    default: break;
  }
}

void matrix(const Writer& w, const Func* n, int kind, int indent) {
  switch (kind) {
    case FUNC_MATRIX_FILL: matrix_operand(w, n, indent); break;
    // The matrix stands before the scalar here and after it in the multiplication below.
    case FUNC_MATRIX_ADD_SCALAR:
      w.v(n);
      w.text(" + ");
      matrix_operand(w, n, indent);
      break;
    case FUNC_MATRIX_MULT_SCALAR:
      matrix_operand(w, n, indent);
      w.text(" * ");
      w.v(n);
      break;
    case FUNC_SUM_ELEMENTS:
      w.text("SUM ELEMENTS(");
      w.v(n);
      w.text(")");
      break;
    case FUNC_SUM_ROWS_COLS:
      w.text(n->form != 0 ? "SUM COLS(" : "SUM ROWS(");
      w.v(n);
      w.text(")");
      break;
    case FUNC_MATRIX_INVERSION:
      w.v(n);
      w.text("^(-1)");
      break;
    case FUNC_MATRIX_SORT:
      w.text("SORT(");
      w.v(n);
      w.text(", ");
      w.sub(n, 1, indent + 3);
      if (n->sub_count > 2) {
        w.text(", ");
        w.sub(n, 2, indent + 3);
      }
      w.text(")");
      break;
    case FUNC_TRANSPOSE:
      if (n->form == 1) {
        w.v(n);
      } else {
        w.text("TRANSPOSE(");
        w.v(n);
        w.text(")");
      }
      break;
    case FUNC_MATRIX_ADD:
    case FUNC_MATRIX_SUBTRACT:
    case FUNC_MATRIX_MULT:
    case FUNC_MATRIX_EQUAL:
      // The second variable is an operand in its own right, so the first is written with v1; v
      // would also print the second as its index.
      w.v1(n);
      w.text(kind == FUNC_MATRIX_ADD        ? " + "
             : kind == FUNC_MATRIX_SUBTRACT ? " - "
             : kind == FUNC_MATRIX_MULT     ? " * "
                                            : " [==] ");
      w.w(n);
      break;
    case FUNC_MPM_MULT:
    case FUNC_CONTAG:
      w.text(kind == FUNC_MPM_MULT ? "MPM_MULT(" : "CONTAG(");
      w.v1(n);
      w.text(kind == FUNC_MPM_MULT ? ", " : ",");
      w.w(n);
      w.text(")");
      break;
    default: break;
  }
}

}  // namespace

// Routes a kind to its printer and returns false, with nothing written, when it belongs to none of
// the groups. The tests are ranges of kind constants, so their numeric order matters: a kind added
// inside a range lands here and needs a case in the matching switch.
bool print_matrix_structured_block_region(const Writer& w, const Func* n, int kind, int indent) {
  if ((kind >= FUNC_MATRIX_FILL && kind <= FUNC_TRANSPOSE) ||
      (kind >= FUNC_MATRIX_ADD && kind <= FUNC_CONTAG)) {
    matrix(w, n, kind, indent);
  } else if (func_kind_is_structured(kind)) {
    structured(w, n, kind, indent);
  } else if (func_kind_is_block(kind)) {
    block(w, n, kind, indent);
  } else if (kind >= FUNC_REGION_WHOLE_MAP && kind <= FUNC_INDEX_SEQUENCE) {
    region(w, n, kind, indent);
  } else {
    return false;
  }
  return true;
}

}  // namespace printer_detail
