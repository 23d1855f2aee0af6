// Global variables, constants, accumulators, output variables, legends and table files of
// simulation model files.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lang/model_driver.h"
#include "tests/lang/marbo_model_fixture.h"

namespace {

using Globals = MarboModelTest;

// Loads small model texts and checks the global variables they leave behind: values, row length,
// kind, external flag and legend entries. Refused texts must return -1 and report the expected
// first message. Table tests first write a file under a name of their own and then declare a
// variable from it, in one group with explicit ASCII or BINARY formats and in the other without
// them, where cells may be expressions. The last test skips declarations and refills an existing
// variable through ParseModel.
TEST_F(Globals, DeclarationsGiveKindsSizesAndFlags) {
  struct Case {
    const char* block;
    const char* key;
    std::vector<double> values;
    int row_length;
    GlobalVarKind kind;
    int external;
  };
  // A variable given by a value or list is external unless OFF follows, while one declared by size
  // is external only with ON; constants and output variables are not. A size repeats the value:
  // grid(2, 3) = 1 gives 2 * 3 = 6 elements with row length 3, and v(3) = 7 gives three rows of
  // one. Constants from an earlier block can be used, so twice = k * 2 is 4.
  const Case cases[] = {
      {"Global Variables:\n rate = 0.5\n", "rate", {0.5}, 1, GLOBAL_VAR_GLOBAL, 1},
      {"Global Variables:\n rate = 0.5 OFF\n", "rate", {0.5}, 1, GLOBAL_VAR_GLOBAL, 0},
      {"Global Variables:\n rates = 1, 2, 3 ACCUMULATE\n",
       "rates",
       {1, 2, 3},
       1,
       GLOBAL_VAR_ACCUMULATOR,
       1},
      {"Global Variables:\n v = (4, 2 * 3)\n", "v", {4, 6}, 1, GLOBAL_VAR_GLOBAL, 1},
      {"Global Variables:\n v(3) = 7\n", "v", {7, 7, 7}, 1, GLOBAL_VAR_GLOBAL, 0},
      {"Global Variables:\n grid(2, 3) = 1 ON\n",
       "grid",
       {1, 1, 1, 1, 1, 1},
       3,
       GLOBAL_VAR_GLOBAL,
       1},
      {"Global Constants:\n k = 2 * 4\n", "k", {8}, 1, GLOBAL_VAR_CONSTANT, 0},
      {"Global Constants:\n k = 2\nGlobal Variables:\n twice = k * 2\n",
       "twice",
       {4},
       1,
       GLOBAL_VAR_GLOBAL,
       1},
      {"Global Output Variables:\n burned = burned.txt\n", "burned", {0}, 1, GLOBAL_VAR_OUTPUT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    ASSERT_EQ(load_block(c.block), 1) << take_log();
    CGlobalVar* g = global(c.key);
    ASSERT_TRUE(g);
    EXPECT_EQ(values(c.key), c.values);
    EXPECT_EQ(g->GetInitialValue(0), c.values[0]);
    EXPECT_EQ(g->GetRowLength(), c.row_length);
    EXPECT_EQ(g->GetKind(), c.kind);
    // Both sides are reduced to true or false, so a nonzero flag other than 1 also passes.
    EXPECT_EQ(g->IsExternal() != 0, c.external != 0);
  }
}

TEST_F(Globals, RefusedDeclarations) {
  struct Case {
    const char* block;
    const char* message;
    int result;
  };
  // Repeating a declaration is an error even with the same value; only the message differs. A
  // different number of elements counts as different too. In the last case $n$ stands for g, so
  // the clash is found after the replacement and reported under the name g.
  const Case cases[] = {
      {"Global Variables:\n rate = 0.5\n rate = 0.5\n",
       "Duplicate (identical) specification for global variable/constant: rate", -1},
      {"Global Variables:\n rate = 0.5\n rate = 0.6\n",
       "Multiple (different) specifications for global variable/constant: rate", -1},
      {"Global Variables:\n g = 1, 2\n g = 1, 2, 3\n",
       "Multiple (different) specifications for global variable/constant: g", -1},
      {"Global Constants:\n k = 2 ACCUMULATE\n",
       "Can only specify accumulators for global variables", -1},
      {"Global Variables:\n v(0) = 1\n", "Invalid specification for global variable: v", -1},
      {"Global Output Variables:\n out = a.txt\n out = b.txt\n",
       "parse error (early end of file or invalid label)", -1},
      {"External Variables:\n $n$ = g\nGlobal Variables:\n g = 1\n $n$ = 2\n",
       "Multiple specifications for global variable/constant: g", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    EXPECT_EQ(load_block(c.block), c.result);
    EXPECT_EQ(first_error(), c.message);
  }
  // The accumulator error still makes the constant.
  load_block("Global Constants:\n k = 2 ACCUMULATE\n");
  // The return value is not looked at here, since the cases above already expect -1 for this text.
  // What matters is that k exists after the failure.
  ASSERT_TRUE(global("k"));
  EXPECT_TRUE(global("k")->IsConstant());
}

TEST_F(Globals, Legends) {
  // Entries may be separated by a comma or just by a blank, as before 3:. A comma inside a label
  // belongs to it, so a,b is a single label.
  ASSERT_EQ(load_block("Legends:\n Veg = (0: Water, 1: Forest,\n 2: Old/Growth 3: a,b)\n"), 1)
      << take_log();
  EXPECT_EQ(values("Veg"), (std::vector<double>{0, 1, 2, 3}));
  EXPECT_STREQ(global("Veg")->GetLegendEntry(1), "Forest");
  EXPECT_STREQ(global("Veg")->GetLegendEntry(2), "Old/Growth");
  EXPECT_STREQ(global("Veg")->GetLegendEntry(3), "a,b");
  // Each label also becomes a constant holding its number, which lets model expressions use Water
  // or Forest by name.
  EXPECT_EQ(values("Water"), (std::vector<double>{0}));
  EXPECT_EQ(values("Old/Growth"), (std::vector<double>{2}));
  EXPECT_TRUE(global("Forest")->IsConstant());

  // The count follows the last entry: Grass lies beyond it.
  ASSERT_EQ(load_block("Legends:\n Veg = (2: Grass, 0: Water)\n"), 1) << take_log();
  // The last entry is 0, so the legend has 0 + 1 = 1 value, and the label at 2 gets neither a
  // value nor a constant.
  EXPECT_EQ(values("Veg"), (std::vector<double>{0}));
  EXPECT_STREQ(global("Veg")->GetLegendEntry(0), "Water");
  EXPECT_FALSE(global("Grass"));

  struct Case {
    std::string block;
    const char* message;
  };
  // A blank inside a label ends it and breaks the parse, while an underscore is accepted. A label
  // may not reuse the name of an existing constant, because it would define that constant again.
  // The label of 81 characters is one over the limit, and the message quotes only its start.
  const Case cases[] = {
      {"Legends:\n Veg = (0: Old Growth)\n", "parse error"},
      {"Legends:\n Veg = (0: Old_Growth)\n", ""},
      {"Legends:\n Veg = (100000: x)\n", "Too many items in legend '100000' in list"},
      {"Global Constants:\n k = 1\nLegends:\n Veg = (0: k)\n",
       "Multiple specifications legend constant: k"},
      {"Legends:\n Veg = (0: " + std::string(81, 'x') + ")\n",
       "Legend label longer than 80 characters: xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.block);
    // An empty message marks a text that must load.
    EXPECT_EQ(load_block(c.block), *c.message ? -1 : 1);
    EXPECT_EQ(first_error(), c.message);
  }
}

class ModelTables : public MarboModelTest {
 protected:
  // Appends the lowest byte first, whatever the byte order of the machine: 5 becomes the bytes 5,
  // 0, 0, 0. Table files begin with two such numbers, the rows and the columns.
  static void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
  }
  // Copies the bits of the float into an integer, so that put32 fixes their byte order as well. A
  // numeric conversion would lose the fraction.
  static void putf(std::string& s, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    put32(s, v);
  }
};

TEST_F(ModelTables, WrittenTablesReadBack) {
  ASSERT_EQ(load_block("Global Variables:\n"
                       " g(4, 2) = 0\n"
                       "Global Constants:\n"
                       " k = 1.25\n"),
            1);
  CGlobalVar* g = global("g");
  // With row length 2, element 2 is row 1 column 0, element 3 is row 1 column 1 and element 7 is
  // row 3 column 1. Rows 0 and 2 stay all zero, which the table without SEQ relies on below.
  g->SetValue(2, 1.5);
  g->SetValue(3, 0.1);
  g->SetValue(7, -4);
  const std::string write =
      "Global Variables:\n"
      " ASCII OUTPUT " +
      unique("t.txt") +
      " = g\n"
      " SEQ ASCII OUTPUT " +
      unique("s.txt") +
      " = g\n"
      " BINARY OUTPUT " +
      unique("t.bin") +
      " = g\n"
      " BINARY SEQ OUTPUT " +
      unique("s.bin") + " = g\n";
  // Write from the globals the test set, then read back in a fresh parse.
  std::string text = "Marbo Model\n" + write;
  {
    // Keep g: declare nothing, write only.
    const std::string path = unique("write.mrb");
    write_file(path, text);
    model->m_strModelFile = path;
    // The model is read directly, so g still holds the values set above when the output lines are
    // carried out.
    ASSERT_EQ(model->ReadModel(1, nullptr, 0, nullptr), 1) << take_log();
  }
  // Without SEQ each line starts with its row index and rows of zeros are left out, so only rows 1
  // and 3 appear.
  EXPECT_EQ(read_file(unique("t.txt")), "RowIndex\tCol0\tCol1\n1\t1.5\t0.1\n3\t0\t-4\n");
  ASSERT_EQ(load_block("Global Variables:\n"
                       " a = " +
                       unique("t.txt") +
                       " ASCII\n"
                       " b = " +
                       unique("s.txt") +
                       " SEQ ASCII\n"
                       " c = " +
                       unique("t.bin") +
                       " BINARY\n"
                       " d = " +
                       unique("s.bin") +
                       " SEQ BINARY OFF\n"
                       " e = " +
                       unique("t.txt") + " 1 ASCII\n"),
            1)
      << take_log();
  // The left-out rows come back as zeros, and the highest index, 3, gives 3 + 1 = 4 rows. Text
  // keeps 0.1 as the same double.
  const std::vector<double> all = {0, 0, 1.5, 0.1, 0, 0, 0, -4};
  EXPECT_EQ(values("a"), all);
  EXPECT_EQ(values("b"), all);
  // Binary tables store 32-bit floats, so 0.1 returns as the nearest float and would not equal the
  // double 0.1.
  const std::vector<double> floats = {0, 0, 1.5, static_cast<float>(0.1), 0, 0, 0, -4};
  EXPECT_EQ(values("c"), floats);
  EXPECT_EQ(values("d"), floats);
  EXPECT_EQ(global("a")->GetRowLength(), 2);
  EXPECT_EQ(global("a")->GetInitialValue(3), 0.1);
  EXPECT_EQ(global("d")->IsExternal(), 0);
  // A selected column fills the first element of each row.
  EXPECT_EQ(values("e"), (std::vector<double>{0, 0, 0.1, 0, 0, 0, -4, 0}));
}

TEST_F(ModelTables, BinarySparseRecordsFillTheirRows) {
  std::string bin;
  // The header gives 5 rows of 2 columns. Each record then has a row index and two floats, and
  // rows without a record stay zero.
  put32(bin, 5);
  put32(bin, 2);
  // Records need not be in order: row 3 comes first and fills elements 3 * 2 = 6 and 7, then row 0
  // fills elements 0 and 1.
  put32(bin, 3);
  putf(bin, 1.5f);
  putf(bin, 2.5f);
  put32(bin, 0);
  putf(bin, 7);
  putf(bin, 8);
  write_file(unique("sparse.bin"), bin);
  ASSERT_EQ(load_block("Global Variables:\n t = " + unique("sparse.bin") + " BINARY\n"), 1)
      << take_log();
  EXPECT_EQ(values("t"), (std::vector<double>{7, 8, 0, 0, 0, 0, 1.5, 2.5, 0, 0}));
}

TEST_F(ModelTables, BadTableFilesAreRefusedWithoutAVariable) {
  // Builds a header, an optional row index and a number of floats that need not match the header.
  // The default index of -1 leaves the index out, as sequential tables have none.
  auto binary = [](int32_t rows, int32_t cols, int values, int32_t index = -1) {
    std::string s;
    put32(s, static_cast<uint32_t>(rows));
    put32(s, static_cast<uint32_t>(cols));
    if (index >= 0) put32(s, static_cast<uint32_t>(index));
    for (int i = 0; i < values; ++i) putf(s, 1.0f);
    return s;
  };
  struct Case {
    std::string content;
    const char* format;
    std::string message;  // after the file's path
  };
  // The messages quote the full path, so the expected texts are put together at run time.
  const std::string p = full(unique("bad"));
  // Number pairs in the messages are either the claimed rows and columns or the zero-based row and
  // column of the bad element. A 2 by 2 sequential table needs 4 floats, so 3 are too few. In text
  // tables the highest index sets the row count, so 2000000000 claims 2000000001 rows. An index of
  // 2147483648 no longer fits an int and is refused as a row, as are nan and -inf.
  const Case cases[] = {
      {binary(2, 2, 3), "SEQ BINARY",
       "Input file claims more values than it holds: " + p + " (2, 2)"},
      {binary(2, 2, 1, 0), "BINARY", "Error reading element from input file: " + p + " (0, 1)"},
      {binary(INT32_MAX, 1, 1), "SEQ BINARY",
       "Input file claims more values than it holds: " + p + " (2147483647, 1)"},
      {binary(INT32_MAX, 4, 0), "BINARY",
       "Input file claims more values than it holds: " + p + " (2147483647, 4)"},
      {binary(2, 1, 1, 9), "BINARY", "Invalid Class in input file row: 9 with num rows: 2"},
      {binary(0, 3, 0), "SEQ BINARY", "Input file has no rows or no cols: " + p + " (0, 3)"},
      {std::string("\x01\x00", 2), "BINARY",
       "Binary input file has invalid number of rows on first line: " + p},
      {"RowIndex\tA\tB\n0 1 2\n1 3\n", "ASCII",
       "Error reading element from input file: " + p + " (1, 1)"},
      {"A\tB\n1 2\n3 4 5\n", "SEQ ASCII",
       "Error reading element from input file: " + p + " (1, 2)"},
      {"RowIndex\tA\n2147483648 1\n", "ASCII",
       "Invalid Class in input file row: 2147483648 with num rows: 0"},
      {"RowIndex\tA\n2000000000 1\n", "ASCII",
       "Input file claims more values than it holds: " + p + " (2000000001, 1)"},
      {"RowIndex\tA\n0 x\n1 2\n", "ASCII",
       "Error reading element from input file: " + p + " (0, 0)"},
      {"RowIndex\tA\nnan 1\n", "ASCII", "Invalid Class in input file row: nan with num rows: 0"},
      {"RowIndex\tA\n-inf 1\n", "ASCII", "Invalid Class in input file row: -inf with num rows: 0"},
  };
  for (const Case& c : cases) {
    // The brackets make the first addition produce a std::string. Without them the expression
    // would try to add two character pointers, which does not compile.
    SCOPED_TRACE(c.format + (" " + c.message));
    write_file(unique("bad"), c.content);
    EXPECT_EQ(
        load_block(std::string("Global Variables:\n t = ") + unique("bad") + " " + c.format + "\n"),
        -1);
    EXPECT_EQ(first_error(), c.message);
    // A table that fails part of the way must not leave a partly filled variable in the model.
    EXPECT_FALSE(global("t"));
  }
}

}  // namespace

namespace {

// Gives the table file without the word ASCII or BINARY. Cells may then be expressions and may
// name constants of the model.
class GrammarTables : public MarboModelTest {
 protected:
  // Reads the table text through a declaration "name = file [words]" and the line after it.
  int read(const std::string& table, const std::string& words = "", const std::string& after = "") {
    write_file(unique("table.txt"), table);
    // k is declared ahead of the table so that its cells can use it. words stays on the line of
    // the file name, and after begins on the next line.
    return load_block("Global Constants:\n k = 5\nGlobal Variables:\n t = " + unique("table.txt") +
                      words + "\n" + after);
  }
  std::vector<double> t() { return values("t"); }
};

TEST_F(GrammarTables, RowsColumnsAndTheirValues) {
  struct Case {
    const char* table;
    const char* words;
    std::vector<double> values;
    int row_length;
  };
  // The first number of a line is its row index, so rows 0 and 2 leave row 1 as zeros. With SEQ
  // that number is data, which makes the rows three wide. k and 2*3 are worked out to 5 and 6, and
  // the word 1 keeps only column 1, giving rows of one value. A minus with blanks on both sides
  // subtracts, so 1 - 2 is one cell of -1, but in 1 -1 3 the -1 starts a new cell after the index.
  const Case cases[] = {
      {"0 1.5 2.5\n2 3.5 4.5\n", "", {1.5, 2.5, 0, 0, 3.5, 4.5}, 2},
      {"0 1.5 2.5\n2 3.5 4.5\n", " SEQ", {0, 1.5, 2.5, 2, 3.5, 4.5}, 3},
      {"Class Low High\n0 1 2\n1 k 2*3\n", "", {1, 2, 5, 6}, 2},
      {"0 5 6\n1 7 8\n", " 1", {6, 8}, 1},
      {"0 1 - 2 :4\n1 -1 3\n", "", {-1, 4, -1, 3}, 2},
      {"0 1 2 first\n1 3 4 second\n", "", {1, 2, 3, 4}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.table) + c.words);
    ASSERT_EQ(read(c.table, c.words), 1) << take_log();
    EXPECT_EQ(t(), c.values);
    EXPECT_EQ(global("t")->GetRowLength(), c.row_length);
    EXPECT_EQ(global("t")->GetKind(), GLOBAL_VAR_GLOBAL);
  }
  // Labels name their rows; the words after the table set the kind and the flag.
  ASSERT_EQ(read("0 1 2 first\n1 3 4 second\n", "", " ACCUMULATE ON\n"), 1) << take_log();
  EXPECT_STREQ(global("t")->GetLegendEntry(1), "second");
  EXPECT_EQ(global("t")->GetKind(), GLOBAL_VAR_ACCUMULATOR);
  EXPECT_EQ(global("t")->IsExternal(), 1);
}

TEST_F(GrammarTables, RefusedTables) {
  struct Case {
    const char* table;
    const char* words;
    const char* message;
  };
  // An undefined name ends the numbers of its row, so the row comes out short and the message
  // suggests the name as the cause. A single row, or a last row without a line end, is refused
  // too. Index 2147483647 would need one row more than an int can count, and 1e308*10 overflows to
  // infinity. Negative indices of any size, even minus infinity, are reported as -1.
  const Case cases[] = {
      {"Class Low High\n1 low 2.0 3.0\n", "",
       "Table row: 1 has too few columns: 0 but the table has 2 columns (likely due to an "
       "undefined constant; low)"},
      {"0 1 2\n1 nope 2\n", "",
       "Table row: 1 has too few columns: 0 but the table has 1 columns (likely due to an "
       "undefined constant; nope)"},
      {"0 1 2\n1 2 3\n3\n", " SEQ",
       "Table row: 2 (sequenced) has too few columns: 1 but the table has 3 columns (likely due "
       "to an undefined constant) "},
      {"0 1 2\n", "", "Problem: could not parse input file."},
      {"0 1 2\n1 3 4", "", "parse error"},
      {"0 1 2\n2147483647 3 4\n", "", "Table file claims more values than it holds: "},
      {"0 1 2\n-1 3 4\n", "", "Invalid Class in input file row: -1 with num rows: 1"},
      // Indices beyond every count: refused before they are multiplied or converted.
      {"0 1 2\n1e308*10 3 4\n", "", "Table file claims more values than it holds: "},
      {"0 1 2\n-1e308*10 3 4\n", "", "Invalid Class in input file row: -1 with num rows: 1"},
      {"0 1 2\n-1e300 3 4\n", "", "Invalid Class in input file row: -1 with num rows: 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    EXPECT_EQ(read(c.table, c.words), -1);
    // Compares only the start of the message, since some cases list just its fixed part.
    EXPECT_EQ(first_error().substr(0, std::strlen(c.message)), c.message);
    EXPECT_FALSE(global("t"));
  }
  // A file that does not exist is reported with its full path.
  EXPECT_EQ(load_block("Global Variables:\n t = missing.txt\n"), -1);
  EXPECT_EQ(first_error(), "Cannot open definition file: " + full("missing.txt"));
}

TEST_F(GrammarTables, LegendFiles) {
  // Legend files use the number and colon form of legends in the model text, with a heading line
  // allowed above it.
  write_file(unique("legend.txt"), "Value Label\n0: Water\n1: Old/Growth\n");
  ASSERT_EQ(load_block("Legends:\n Veg = " + unique("legend.txt") + "\n"), 1) << take_log();
  EXPECT_EQ(values("Veg"), (std::vector<double>{0, 1}));
  EXPECT_STREQ(global("Veg")->GetLegendEntry(1), "Old/Growth");
  EXPECT_EQ(values("Old/Growth"), (std::vector<double>{1}));
  struct Case {
    std::string text;
    std::string message;
  };
  // A legend line has exactly one number before its colon; a second one makes the file an ordinary
  // table and is refused. The limit of 80 characters holds for labels from files as well.
  const Case cases[] = {
      {"0 1 : Water\n1 2 : Forest\n", "Legend table must have one column of numbers"},
      {"0: " + std::string(90, 'w') + "\n1: b\n", "Legend label longer than 80 characters: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write_file(unique("legend.txt"), c.text);
    EXPECT_EQ(load_block("Legends:\n Veg = " + unique("legend.txt") + "\n"), -1);
    EXPECT_EQ(first_error().substr(0, c.message.size()), c.message);
    EXPECT_FALSE(global("Veg"));
  }
}

TEST_F(GrammarTables, ReloadRefillsAGlobalVariable) {
  // Twelve elements with row length 3 make 4 rows, the size that the reloads below are measured
  // against.
  CGlobalVar target(12, GLOBAL_VAR_GLOBAL, 0, 3, 0);
  // Values from 100 to 111 differ from all table values, so elements that a reload leaves alone
  // can be told apart.
  for (int i = 0; i < 12; ++i) target.SetValue(i, 100 + i);
  auto reload = [&](const std::string& text) {
    write_file(unique("reload.txt"), text);
    // The file is the bare table with no declaration around it, and the values go straight into
    // target.
    return ParseModel(unique("reload.txt").c_str(), nullptr, MODEL_TYPE_SIMULATION, model.get(), 1,
                      0, nullptr, 0, &target, 1);
  };
  ASSERT_EQ(reload("1 2 3\n4 5 6\n"), 1) << take_log();
  std::vector<double> v;
  for (int i = 0; i < 12; ++i) v.push_back(target.GetValue(i));
  // Two rows of three replace the first 6 elements; the other two rows keep 106 to 111. A table
  // may thus have fewer rows than the variable.
  EXPECT_EQ(v, (std::vector<double>{1, 2, 3, 4, 5, 6, 106, 107, 108, 109, 110, 111}));
  // The reload also replaces the initial value, so element 4 now starts at 5 and not only holds
  // it.
  EXPECT_EQ(target.GetInitialValue(4), 5);
  EXPECT_EQ(reload("1 2 3\n4 5 6\n7 8 9\n1 1 1\n2 2 2\n"), -1);
  EXPECT_EQ(first_error(),
            "Cannot increase number of rows when reloading a global variable/constant: 5 > 4");
  EXPECT_EQ(reload("1 2 3 4\n4 5 6 7\n"), -1);
  EXPECT_EQ(first_error(),
            "Cannot increase number of columns when reloading a global variable/constant: 4 > 3");
  // A heading is not accepted on a reload, although the declared tables above may have one.
  EXPECT_EQ(reload("Min 2 3\n4 5 6\n"), -1);
  EXPECT_EQ(first_error(), "parse error");
  // Still the value of the first reload: none of the three refused tables changed this element.
  EXPECT_EQ(target.GetValue(0), 1);
}

}  // namespace
