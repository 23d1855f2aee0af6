// Classification, interpolation and lookup tables: tables from number lists, named globals,
// CLASS blocks and table files, table mode nesting and cumulative distributions.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "tests/lang/lse_construct_fixture.h"

namespace {

// Parses table expressions and compares the node each one becomes, written as text, with the
// expected text, or the first error after an exclamation mark. Most rows go through the fixture's
// main_shape, which leaves the parsed node in ce.main, so fields that the text does not show are
// read from there straight afterwards. Tests that need global variables or an event file in
// another folder write and parse their own file. Table files must be written before an expression
// that names them is parsed.
struct Case {
  const char* text;
  const char* nodes;  // node shape, or "!" and the message
};

class Tables : public LseConstructTest {
 protected:
  // The trace names the expression, since a failure would otherwise point at the same line for
  // every row.
  void check_main(const Case* cases, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      SCOPED_TRACE(cases[i].text);
      EXPECT_EQ(main_shape(cases[i].text), cases[i].nodes);
    }
  }
  // A table file beside the cell expression; its name as the event file writes it.
  std::string table(const std::string& name, const std::string& text) {
    // The name is relative to the working directory, so the same string serves for writing the
    // file and for naming it in an expression.
    const std::string file = unique(name);
    write_file(file, text);
    return file;
  }
};

// Constants alone fold into a VALUES node, while one variable among them gives a FUNCTIONS node
// with a child per class. Class numbers are positions: classes 0 and 2 leave ZERO() at 1, and a
// second CLASS 1 replaces the first. A fraction is cut toward zero, so -0.5 lands in class 0, but
// -1 is refused.
TEST_F(Tables, TablesWrittenInTheFile) {
  // LOOKUP TABLE keeps its keys and fills no gaps. With constants they alternate with the values,
  // as in [3,10,7.5,20]; with functions the results are children and the brackets hold the keys
  // alone, as in [3,7].
  const Case cases[] = {
      {"CLASSIFY(x) [3, 5; 7]", "CLASSIFY_VALUES(x)[3,5,7]"},
      {"CLASSIFIED(x) [2 * 3]", "CLASSIFY_VALUES(x)[6]"},
      {"CLASSIFY(x)\n CLASS 0: 1\n CLASS 1: 2\nEND", "CLASSIFY_VALUES(x)[1,2]"},
      {"CLASSIFY(x)\n CLASS 0: 1\n CLASS 2: y\nEND", "CLASSIFY_FUNCTIONS(x,1,ZERO(),y)"},
      {"CLASSIFY(x)\n CLASS 1: 5\n CLASS 1: 6\nEND", "CLASSIFY_FUNCTIONS(x,ZERO(),6)"},
      {"CLASSIFY(x)\n 2: y\n 0: 1\n}", "CLASSIFY_FUNCTIONS(x,1,ZERO(),y)"},
      {"CLASSIFY(x)\n CLASS -0.5: y\nEND", "CLASSIFY_FUNCTIONS(x,y)"},
      {"CLASSIFY(x)\n CLASS 500: y\nEND", "!Invalid Class: 500"},
      {"CLASSIFY(x)\n CLASS -1: y\nEND", "!Invalid Class: -1"},
      {"INTERPOLATE(x) [1, 2]", "INTERPOLATE_VALUES(x)[1,2]"},
      {"INTERPOLATION(x) INTERVAL: 5\n CLASS 0: y\nEND", "INTERPOLATE_FUNCTIONS(x,y)"},
      {"LOOKUP TABLE(x) [1, 2]", "!Cannot use numlist for lookup. Use CLASSIFIED instead"},
      {"LOOKUP TABLE(x) (v)", "!Cannot use numlist for lookup. Use CLASSIFIED instead"},
      {"LOOKUP TABLE(x)\n CLASS 3: 10\n CLASS 7.5: 20\nEND", "LOOKUP_VALUES(x)[3,10,7.5,20]"},
      {"LOOKUP TABLE(x)\n CLASS 3: 10\n CLASS 7: y\nEND", "LOOKUP_FUNCTIONS(x,10,y)[3,7]"},
      // A table inside a CLASS line is read in its own mode; the outer mode and keys return.
      {"LOOKUP TABLE(x)\n CLASS 1: 7\n CLASS 2: CLASSIFY(y) [4, 5]\n CLASS 3: 9\nEND",
       "LOOKUP_FUNCTIONS(x,7,CLASSIFY_VALUES(y)[4,5],9)[1,2,3]"},
      {"CLASSIFY(x)\n CLASS 1: LOOKUP TABLE(y)\n  CLASS 4: 1\n END\n CLASS 2: CLASSIFY(y) [6]\nEND",
       "CLASSIFY_FUNCTIONS(x,ZERO(),LOOKUP_VALUES(y)[4,1],CLASSIFY_VALUES(y)[6])"},
      {"LOOKUP TABLE(x)\n CLASS 1: 7\n CLASS 2: SUM\n  REGION LOCATION LIST(4, 5)\n  y\n END\n "
       "CLASS 3: 9\nEND",
       "LOOKUP_FUNCTIONS(x,7,COMBINE_OVER_REGION(?139,REGION_LOCATION_LIST(ONE())[4,5],y),9)[1,2,"
       "3]"},
      // Distributions: written tables become cumulative unless given as CDF.
      {"CLASSIFIED_DIST [0.2, 0.3, 0.5]", "CLASSIFIED_DIST_SIMPLE()[0.2,0.5,1]/2"},
      {"CLASSIFIED_DIST CDF [0.2, 0.3, 0.5]", "CLASSIFIED_DIST_SIMPLE()[0.2,0.3,0.5]/2"},
      {"CLASSIFIED_DIST PDF [0.5, 0.5]", "CLASSIFIED_DIST_SIMPLE()[0.5,1]/2"},
      {"CLASSIFIED_DIST\n CLASS 0: x\n CLASS 1: y\nEND", "CLASSIFIED_DIST(x,y)"},
      {"CLASSIFIED_DIST CDF\n CLASS 0: x\n CLASS 1: y\nEND", "CLASSIFIED_DIST(x,y)/4"},
      {"CLASSIFIED_DIST (v)", "CLASSIFIED_DIST_SIMPLE(v)/1"},
      {"CLASSIFIED_DIST CDF [v]", "CLASSIFIED_DIST_SIMPLE(v)/3"},
      {"CLASSIFIED_DIST (nothing)",
       "!class value variable of classified distribution must be a (vector) global "
       "variable/constant: nothing"},
      {"CLASSIFIED_DIST (friction[2])", "!parse error"},
      // A table held by a global variable would leave the node naming no table.
      {"CLASSIFY(x) (v)",
       "!The table of a classified function must be written in the file, a table file or a global "
       "constant"},
      // The classified variable must be a plain reference.
      {"CLASSIFY(v[x]) [1]", "!Cannot use complex variable specification in classified functions"},
      {"INTERPOLATE(v[x]) [1]",
       "!Cannot use complex variable specification in interpolation functions"},
      {"LOOKUP TABLE(v[x])\n CLASS 1: 2\nEND",
       "!Cannot use complex variable specification in lookup tables"},
      {"CLASSIFY(v[2]) [1]", "CLASSIFY_VALUES(v[2])[1]"},
  };
  check_main(cases, std::size(cases));
}

TEST_F(Tables, ClassifiedVariableAndIntervalFields) {
  ASSERT_EQ(main_shape("INTERPOLATE(x) INTERVAL: 0 [1, 2]"), "INTERPOLATE_VALUES(x)[1,2]");
  // The interval is stored in second_elem and is not part of the text form. An interval of 0 is
  // stored as 1, so the node does not carry a zero width.
  EXPECT_EQ(ce.main.second_elem, 1);
  ASSERT_EQ(main_shape("INTERPOLATE(x) INTERVAL: 4 [1, 2]"), "INTERPOLATE_VALUES(x)[1,2]");
  EXPECT_EQ(ce.main.second_elem, 4);
  ASSERT_EQ(main_shape("CLASSIFY(friction) [1, 2]"), "CLASSIFY_VALUES(friction)[1,2]");
  // No second variable was written, so second_var stays 0 and the multiplier stays at the neutral
  // 1.
  EXPECT_EQ(ce.main.second_var, 0);
  EXPECT_EQ(ce.main.multiplier, 1.0);
  // A bracketed named table counts as a read of the table variable.
  ASSERT_EQ(main_shape("CLASSIFIED_DIST [v]"), "CLASSIFIED_DIST_SIMPLE(v)/1");
  // The count is negative because the table stays in v and the node holds no numbers of its own.
  EXPECT_EQ(ce.main.coef_count, -5);
  EXPECT_NE(ce.registry->entries[registry_find(ce.registry, "v")].usageFlags & REG_USAGE_READ, 0);
}

TEST_F(Tables, GlobalConstantTablesAndMatrixDistributions) {
  // k holds three values of which the first is 2, and tab holds six values in rows of three, which
  // agrees with the declaration tab[2,3].
  add_global("k", 3, 1, 2.0, true);
  add_global("tab", 6, 3, 0.0);
  const std::string defs =
      "CELLEXPR: t\nDEFINITIONS\nGLOBAL CONSTANT: k[]\nGLOBAL VAR: tab[2,3], i, x\nENDDEF\n";
  // Does the work of main_shape with its own definitions, and passes map() to the parser so that
  // the globals added above can be found.
  auto run = [&](const std::string& body) {
    ce_free(&ce);
    const std::string path = unique("named.ce");
    write_file(path, defs + "= " + body + "\n");
    if (parse_cell_expression_file(path.c_str(), &ce, 10, 10, 1, map(), 0) != 1)
      return "!" + first_error();
    take_log();
    return shape(ce.registry, ce.main);
  };
  // A constant is known while parsing, so its values are copied into the node as if they had been
  // written in brackets. The declaration k[] gives no length; the three values come from the
  // global.
  EXPECT_EQ(run("CLASSIFY(x) (k)"), "CLASSIFY_VALUES(x)[2,0,0]");
  // Sixteen characters reach just past the opening parenthesis, which rules out
  // CLASSIFIED_DIST_SIMPLE.
  EXPECT_EQ(run("CLASSIFIED_DIST CDF (tab[ROW: i])").substr(0, 16), "CLASSIFIED_DIST(");
  EXPECT_EQ(ce.main.form, 7);
  // These are the two rows and three columns of tab, negated because the numbers stay in the
  // variable.
  EXPECT_EQ(ce.main.coef_count, -2);
  EXPECT_EQ(ce.main.sub_count, -3);
  EXPECT_EQ(shape_variable(ce.registry, ce.main.first_var, ce.main.first_elem), "tab");
  EXPECT_EQ(shape_variable(ce.registry, ce.main.second_var, ce.main.second_elem), "i");
  EXPECT_EQ(run("CLASSIFIED_DIST (tab[COL: i])").substr(0, 16), "CLASSIFIED_DIST(");
  // The form carries both choices, the direction and whether the table is cumulative: ROW with CDF
  // gave 7, COL without it gives 2.
  EXPECT_EQ(ce.main.form, 2);
  EXPECT_EQ(run("CLASSIFIED_DIST (nowhere[ROW: i])"),
            "!Fatal Error: global variable not defined: nowhere");
  // The index must itself be a plain global. An indexed variable such as tab[i] is refused, and so
  // is Time, which the definitions do not declare.
  EXPECT_EQ(run("CLASSIFIED_DIST (tab[ROW: tab[i]])"),
            "!Cannot use complex variable specification with modified classified distributions");
  EXPECT_EQ(
      run("CLASSIFIED_DIST (tab[ROW: Time])"),
      "!Index variable of classified distribution must be a (vector) global variable/constant");
}

TEST_F(Tables, TableFiles) {
  // Row order does not matter to CLASSIFY, which puts each value at its class and fills the
  // missing class 1 with 0. LOOKUP TABLE keeps the order of the file, giving [2,7.5,0,1].
  const std::string rows = table("rows.txt", "2 7.5\n0 1\n");
  // The reader has to pass over a heading, carriage returns, a blank line and a word after the
  // value, and to accept a tab as separator. Classes 1 and 3 then give [0,5,0,0.25].
  const std::string headed = table("headed.txt", "Class Value\r\n1 5 first\r\n\r\n3\t0.25\r\n");
  // Asking for low must skip the table before it and stop at the line that begins with "end", so
  // the stray "0 8" after it is not read.
  const std::string labelled = table("labelled.txt",
                                     "Table: high\nClass Value\n0 9\n"
                                     "Table: low\nClass Value\n0 1\n1 2\nend of table\n0 8\n");
  const std::string bad = table("bad.txt", "0 1\n600 2\n");
  const std::string words = table("words.txt", "no numbers here\n");
  // The first variable picks the sub-table and the second is looked up inside it. Number 2 is
  // therefore the third child, behind fillers for 0 and 1.
  const std::string numbered =
      table("numbered.txt", "Title\nTable: 2\nClass Value\n0 4\n1 5\nend\n");
  // Merging the two tables numbered 1 would keep the row "3 2" and give [0,6,0,2]; the expected
  // [0,6] shows that the earlier one is gone.
  const std::string numbered0 =
      table("numbered0.txt", "Table: 0\nh\n0 1\nTable: 1\nh\n3 2\nTable: 1\nh\n1 6\n");
  // In the CLASSIFIED_DIST row the missing class adds nothing to the running sum: 1, then 1 + 0 =
  // 1, then 1 + 7.5 = 8.5.
  struct FileCase {
    std::string text, nodes;
  } cases[] = {
      {"CLASSIFY(x) " + rows, "CLASSIFY_VALUES(x)[1,0,7.5]"},
      {"CLASSIFY(x) " + headed, "CLASSIFY_VALUES(x)[0,5,0,0.25]"},
      {"CLASSIFY(x) " + labelled + ", low", "CLASSIFY_VALUES(x)[1,2]"},
      {"LOOKUP TABLE(x) " + rows, "LOOKUP_VALUES(x)[2,7.5,0,1]"},
      {"INTERPOLATE(x) " + rows, "INTERPOLATE_VALUES(x)[1,0,7.5]"},
      {"CLASSIFIED_DIST " + rows, "CLASSIFIED_DIST_SIMPLE()[1,1,8.5]/2"},
      {"CLASSIFY(x) \"" + rows + "\"", "CLASSIFY_VALUES(x)[1,0,7.5]"},
      {"CLASSIFY(x) ./" + rows, "CLASSIFY_VALUES(x)[1,0,7.5]"},
      {"CLASSIFY(x) .\\" + rows, "CLASSIFY_VALUES(x)[1,0,7.5]"},
      // Every sub-table reads the second variable; INTERPOLATE only those holding a table.
      {"CLASSIFY(x, y) " + numbered,
       "CLASSIFY_FUNCTIONS(x,ZERO(y),ZERO(y),CLASSIFY_VALUES(y)[4,5])"},
      {"INTERPOLATE(x, y) " + numbered,
       "CLASSIFY_FUNCTIONS(x,ZERO(),ZERO(),INTERPOLATE_VALUES(y)[4,5])"},
      {"LOOKUP TABLE(x, y) " + numbered,
       "CLASSIFY_FUNCTIONS(x,ZERO(y),ZERO(y),LOOKUP_VALUES(y)[0,4,1,5])"},
      // A table numbered 0 is dropped; a later table of the same number replaces it.
      {"CLASSIFY(x, y) " + numbered0, "CLASSIFY_FUNCTIONS(x,ZERO(y),CLASSIFY_VALUES(y)[0,6])"},
      {"CLASSIFY(x, v[x]) " + numbered,
       "!Cannot use complex variable specification in classified functions"},
      {"INTERPOLATE(x, v[x]) " + numbered,
       "!Cannot use complex variable specification in interpolation tables"},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(main_shape(c.text), c.nodes);
  }
  // Missing or malformed files are refused with the file's name.
  char cwd[PATH_MAX];
  // The messages give the file's absolute path, so the expected text needs the working directory
  // in front of the name.
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string here = std::string(cwd) + "/";
  ::mkdir("dir", 0755);
  // Here nodes holds only the start of the message, and the loop appends the path. The directory
  // has its own row because on Linux fopen can open one for reading, so a successful open alone
  // does not prove a usable file.
  const Case refused[] = {
      {"none.txt", "Cannot open table file: "},
      {"dir", "Cannot open table file: "},
      {bad.c_str(), "Invalid Class: 600 in table file: "},
      {words.c_str(), "No table rows found in table file: "},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(main_shape(std::string("CLASSIFY(x) ") + c.text),
              "!" + std::string(c.nodes) + here + c.text);
  }
  EXPECT_EQ(main_shape("CLASSIFY(x) " + labelled + ", medium"),
            "!Table medium not found in table file: " + here + labelled);
  // Two variables call for numbered sub-tables, so a file of bare rows is refused although
  // CLASSIFY with one variable accepts it.
  EXPECT_EQ(main_shape("CLASSIFY(x, y) " + rows),
            "!No numbered tables found in table file: " + here + rows);
}

// The event file lies in dir while the process stays in the parent folder, so a relative name such
// as sub/t.txt leads nowhere unless it is resolved from the event file.
TEST_F(Tables, TableFilesResolveAgainstTheEventFilesFolder) {
  const std::string dir = unique("dir");
  ::mkdir(dir.c_str(), 0755);
  ::mkdir((dir + "/sub").c_str(), 0755);
  write_file(dir + "/sub/t.txt", "1 3\n");
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  const std::string absolute = std::string(cwd) + "/" + dir + "/sub/t.txt";
  // Either separator and a leading dot must reach the same file. The absolute path has to be used
  // as it stands, without the folder put in front.
  const std::string forms[] = {"sub/t.txt", "sub\\t.txt", "./sub/t.txt", ".\\sub\\t.txt",
                               "\"" + absolute + "\""};
  for (const std::string& form : forms) {
    SCOPED_TRACE(form);
    ce_free(&ce);
    const std::string path = dir + "/e.ce";
    write_file(path, std::string("CELLEXPR: t\n") + kDefinitions + "= CLASSIFY(x) " + form + "\n");
    ASSERT_EQ(parse_cell_expression_file(path.c_str(), &ce, 10, 10, 1, nullptr, 0), 1)
        << take_log();
    // The file lists class 1 only, so class 0 is filled with 0 and every spelling must give [0,3].
    EXPECT_EQ(shape(ce.registry, ce.main), "CLASSIFY_VALUES(x)[0,3]");
  }
}

}  // namespace
