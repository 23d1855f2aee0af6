/*
 * Feeds script text through the scanner and parser and compares the resulting command list with a
 * compact text form. The fixture writes the text to a file in a scratch folder, parses it and
 * prints each command as its code, its parameters in [ ] and its nested blocks in { }, or answers
 * FAIL. For scripts that must fail, the captured log is searched for the message. Scanner, open
 * files and parser state are shared by all runs, so each run closes its files and frees its work
 * lists before the next one starts.
 */
#include "scenario/scenario_grammar.h"

#include <gtest/gtest.h>

#include <string>

#include "scenario/scenario_runner.h"
#include "scenario/scenario_scanner.h"
#include "scenario/scenario_state.h"
#include "tests/scenario/scenario_test_util.h"

namespace {

class ScenarioGrammarTest : public LogCaptureTest {
 protected:
  void SetUp() override {
    LogCaptureTest::SetUp();
    folder_ = scenario_scratch_folder();
    scenario_scanner_reset();
  }
  void TearDown() override {
    std::filesystem::remove_all(folder_);
    LogCaptureTest::TearDown();
  }
  // Parses text as a script; the built list as text, or "FAIL" after an error.
  std::string parse(const std::string& text, const std::string& name = "s.scn") {
    const auto path = folder_ / name;
    write_file(path, text);
    // A test may parse many scripts in a row, so commands from the previous one have to go first.
    list_.RemoveAll();
    if (scenario_open_file(path.c_str()) != 1) return "NOFILE";
    scenario_parse_begin(&list_);
    const int result = scenario_parse_tokens();
    // A successful parse must have closed its files by itself, which leaves the depth at -1. After
    // a failure the depth is compared with itself, so nothing is demanded, and the loop below
    // closes what is still open.
    EXPECT_EQ(scenario_include_depth(), result == 1 ? -1 : scenario_include_depth());
    while (scenario_include_depth() >= 0) scenario_close_file();
    scenario_parse_free_work();
    // A script counts as parsed only if the parser returned 1 and no error was flagged on the way;
    // a list built up to an error is not shown.
    if (result != 1 || scenario_parse_state.error_flag) return "FAIL";
    return seq_text(list_.m_commands);
  }

  std::filesystem::path folder_;
  CScenarioCommandList list_;
};

// The header has to be the very first line: a blank line or a comment before it is a parse error,
// as the failure table shows.
const char* kHead = "MARBO SCENARIO\n";

TEST_F(ScenarioGrammarTest, StatementsBuildCommands) {
  // Blanks matter around a minus: in 100 -1 the -1 is a second parameter, while 100 - 1 folds to
  // 99 and the second parameter takes its default of 1. One value given to $x$ sets a string
  // variable (code 10), but two values make a map command (code 6) whose name is the text $x$.
  // Left-out options still fill their slots, as the -1 entries of a JPEG save without a box show.
  // A plain CLOSE builds two commands, and MKDIR becomes a SYSTEM command.
  const struct {
    const char* body;
    const char* built;
  } cases[] = {
      {"x = 5", "6[x,5]"},
      {"$x$ = 5", "10[x,5]"},
      {"$x$ = 1, 2", "6[$x$,1,2]"},
      {"x = [1, 2, 3]", "6[x,1,2,3]"},
      {"x[2] = 4, 5", "6[x[2],4,5]"},
      {"$x$[2] = 4, 5", "6[$x$[2],4,5]"},
      {"x = t.txt SEQ", "7[x,t.txt]"},
      {"fire ON", "11[fire,1]"},
      {"fire DEBUG", "11[fire,2]"},
      {"fire", "4[fire,1]"},
      {"dem.grs * 2", "4[dem.grs,2]"},
      {"\"my map.grs\"", "4[my map.grs,1]"},
      {"MODEL ROWS: 10", "1[10]"},
      {"MODEL WIDTH: 10", "2[10]"},
      {"MODEL DIM: 10, 20", "3[10,20]"},
      {"MODEL DIM: dem", "3[dem]"},
      {"RELINK a = b", "8[a,b]"},
      {"LEGEND c = { 1 : \"low\", 2 : \"high\" }", "9[c,1,low,2,high]"},
      {"SHARE elev", "12[elev,elev]"},
      {"SHARED a = b", "12[a,b]"},
      {"EXTERNAL a", "13[a,a]"},
      {"EXTERNAL a = b", "13[a,b]"},
      {"SIMSTART 100 -1", "14[100,-1,0]"},
      {"SIMSTART 100 - 1", "14[99,1,0]"},
      {"SIMSTART 100 5 HIGH PRIORITY", "14[100,5,1]"},
      {"SIMSTART 100 vlow priority", "14[100,1,3]"},
      {"SIMPRIORITY", "15[0]"},
      {"SIMPRIORITY LOW PRIORITY", "15[2]"},
      {"MINIMIZE", "17[]"},
      {"MINIMIZE MARBO", "17[]"},
      {"MINIMIZE ALL", "18[]"},
      {"MINIMIZE INITIAL STATE", "19[]"},
      {"MINIMIZE STATIC", "20[]"},
      {"MINIMIZE dem", "21[dem]"},
      {"TILE", "22[]"},
      {"DISPLAY RESOLUTION: 3", "23[3]"},
      {"ALIGN a b", "24[a,b]"},
      {"RESIZE a 1 2 3 4", "25[a,1,2,3,4]"},
      {"RESCALE |=| a 2 0.5", "26[a,2,0,0.5]"},
      {"RESCALE = a 2", "26[a,2,1]"},
      {"RESCALE [] a 2", "26[a,2,2]"},
      {"RESCALE ? a 2", "26[a,2,3]"},
      {"RESCALE < a 2", "26[a,2,4]"},
      {"RESCALE > a 2", "26[a,2,5]"},
      {"CD out", "27[out]"},
      {"CLOSE", "29[] 28[]"},
      {"CLOSE ALL", "29[]"},
      {"CLOSE dem", "30[dem]"},
      {"SYSTEM \"ls -l\"", "31[ls -l]"},
      {"MKDIR a", "31[mkdir a]"},
      {"WAIT done.txt 500", "32[done.txt,500]"},
      {"PAUSE 0.5", "33[0.5]"},
      {"RESET OUTPUT 1", "34[1]"},
      {"DRYRUN", ""},
      {"SAVE dem dem GRASS", "40[dem,dem,0,0]"},
      {"SAVE dem dem GRASS UNCOMPRESSED", "40[dem,dem,0,0]"},
      {"SAVE dem dem GRASS COMPRESSED", "40[dem,dem,0,1]"},
      {"SAVE dem dem GRASS ASCII", "40[dem,dem,2,0]"},
      {"SAVE dem dem ARC", "40[dem,dem,3,0]"},
      {"SAVE dem dem ARC GRID", "40[dem,dem,3,0]"},
      {"SAVE dem dem ARC ASCII", "40[dem,dem,3,0]"},
      {"SAVE dem dem ERDSSSSSSSSS", "40[dem,dem,4,0]"},
      {"SAVE dem dem ERDASSSSSS", "40[dem,dem,5,0]"},
      {"SAVE dem d.jpg JPEG", "41[dem,d.jpg,0,0,0,-1,-1]"},
      {"SAVE dem d.jpg JPEG 2", "41[dem,d.jpg,2,0,0,-1,-1]"},
      {"SAVE dem d.jpg JPEG [1, 2, 3, 4]", "41[dem,d.jpg,0,1,2,3,4]"},
      {"SAVE dem d.jpg JPEG 2 [1, 2, 3, 4]", "41[dem,d.jpg,2,1,2,3,4]"},
      {"x = #g#", "6[x,#g(null)]"},
      {"x = #g#[2]", "6[x,#g(2)]"},
      {"x = y[1 + 1]", "6[x,#y(2)]"},
      {"x = $d$", "6[x,$d$]"},
      {"MARBO SCENARIO\nx = 1", "6[x,1]"},
      {"a = 1\nSCENARIO INFORMATION\nb = 2", "6[a,1] 6[b,2]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(std::string(kHead) + c.body + "\n"), c.built) << c.body;
    take_log();
  }
}

TEST_F(ScenarioGrammarTest, ConstantsFold) {
  // PAUSE serves as a carrier because it takes a single value. Powers group from the left: 2 ^ 3 ^
  // 2 is 8 ^ 2 = 64, not 512. A shift binds tighter than a product, so 1 << 2 * 3 is 4 * 3 = 12.
  // NOT applies to the nearest operand, so NOT 1 OR 1 is 1. NOT treats 0.5 as true, while AND
  // treats it as false. UNIFORM stays a node even with constant arguments, since folding would
  // freeze one random draw.
  const struct {
    const char* value;
    const char* built;
  } cases[] = {
      {"2 + 3 * 4", "14"},   {"2 ^ 3 ^ 2", "64"},
      {"1 << 2 * 3", "12"},  {"NOT 0.5", "0"},
      {"0.5 AND 1", "0"},    {"NOT 0", "1"},
      {"7 % 2.5", "1"},      {"-7 % 2", "-1"},
      {"10 - 2 - 3", "5"},   {"(10 - 2) * 3", "24"},
      {"ROUND(2.5)", "3"},   {"CEIL(1.2)", "2"},
      {"FLOOR(-1.5)", "-2"}, {"|-3|", "3"},
      {"1 OR 0", "1"},       {"2 EQ 2", "1"},
      {"2 != 2", "0"},       {"1 < 2", "1"},
      {"2 <= 1", "0"},       {"3 > 2", "1"},
      {"3 >= 4", "0"},       {"-8 >> 1", "-4"},
      {"1 << 33", "2"},      {"NOT 1 OR 1", "1"},
      {"1 + 2 EQ 3", "1"},   {"UNIFORM(1, 2)", "op10(1,2)"},
      {"a + 1", "op0(a,1)"}, {"ROUND(a)", "op6(a,a)"},
      {"0 - x", "op1(0,x)"}, {"2 * (1 + a)", "op2(2,op0(1,a))"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse(std::string(kHead) + "PAUSE " + c.value + "\n"),
              std::string("33[") + c.built + "]")
        << c.value;
}

TEST_F(ScenarioGrammarTest, Blocks) {
  // An ELSE IF becomes a new IF inside the else list of the one before it, and a single END closes
  // the whole chain; y = 4 therefore lands outside.
  EXPECT_EQ(parse(std::string(kHead) + "IF a\nx = 1\nELSE IF b\nx = 2\nELSE\nx = 3\nEND\ny = 4\n"),
            "38[a]{6[x,1]}{38[b]{6[x,2]}{6[x,3]}} 6[y,4]");
  // The form of the loop picks the command: a file pattern gives code 35 and a number range code
  // 36, with a step of 1 when none is written.
  EXPECT_EQ(parse(std::string(kHead) +
                  "FOR ($f$ = \"*.grs\")\nFOR ($i$ = 1 : 3)\nWHILE x\nSCHEDULE 5\nTILE\nEND\nEND\n"
                  "END\nEND\nFOR ($i$ = 1 : 9, 2)\nEND\n"),
            "35[f,*.grs]{36[i,1,3,1]{37[x]{39[5]{22[]}}}} 36[i,1,9,2]{}");
  // An ELSE IF directly after an empty ELSE is accepted and lands in the else list, whereas a
  // second plain ELSE is an error.
  EXPECT_EQ(parse(std::string(kHead) + "IF a\nELSE\nELSE IF b\nEND\n"), "38[a]{}{38[b]{}{}}");
}

TEST_F(ScenarioGrammarTest, Failures) {
  // In y -1 the -1 is read as a number of its own, so two values stand side by side with no
  // operator. A final END without a line break is a parse error too. Division and modulo by zero
  // show up while parsing because constants are folded there; 0.5 is cut to 0 first. Names of
  // sub-scenarios must be plain text, as those files are read during the parse.
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"MARBO SCENARIO\n", "parse error"},
      {"\nMARBO SCENARIO\nx = 1\n", "parse error"},
      {"// note\nMARBO SCENARIO\nx = 1\n", "parse error"},
      {"MARBO SCENARIO\nx = 1\nEND", "parse error"},
      {"MARBO SCENARIO\nx = [1]\n", "parse error"},
      {"MARBO SCENARIO\nx = y -1\n", "parse error"},
      {"MARBO SCENARIO\nSAVE dem dem.gis ERDAS\n", "parse error"},
      {"MARBO SCENARIO\nx = 1 ; 2\n", "parse error"},
      {"~x\n", "Invalid command token '~' found"},
      {"MARBO SCENARIO\n$x$[1] = 2\n", "ERROR cannot index string variables"},
      {"MARBO SCENARIO\n$x$ = t.txt SEQ\n",
       "ERROR cannot use SEQUENCED keyword for creating script variables"},
      {"MARBO SCENARIO\nFOR ($f$ = a)\nCLOSE\nEND\n",
       "Cannot apply CLOSE command within nested commands"},
      {"MARBO SCENARIO\nEND\n", "Invalid end command"},
      {"MARBO SCENARIO\nELSE\n", "Can only apply an ELSE to an IF nested command"},
      {"MARBO SCENARIO\nWHILE a\nELSE IF b\nEND\n",
       "Can only apply an ELSE to an IF nested command"},
      {"MARBO SCENARIO\nIF a\nELSE\nELSE\nEND\n", "Can only apply an ELSE to an IF nested command"},
      {"MARBO SCENARIO\nPAUSE 1 / 0\n", "Cannot divide by zero"},
      {"MARBO SCENARIO\nPAUSE 7 % 0.5\n", "Cannot take modulo of zero"},
      {"MARBO SCENARIO\nSCENARIO : 5\n", "Subscenario filenames must be simple strings"},
      {"MARBO SCENARIO\nSCENARIO : a[1]\n", "Subscenario filenames must be simple strings"},
      {"MARBO SCENARIO\nSCENARIO : #g#\n", "Subscenario filenames must be simple strings"},
      {"MARBO SCENARIO\nSCENARIO : nothere.scn\n", "Could not open file"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse(c.text), "FAIL") << c.text;
    const std::string log = take_log();
    // Searching up to the words before the path pins the message without depending on the scratch
    // folder's name.
    EXPECT_NE(log.find(std::string("Marbo Error : ") + c.message + " in file: "), std::string::npos)
        << c.text << "\n"
        << log;
    EXPECT_EQ(scenario_include_depth(), -1);
  }
}

TEST_F(ScenarioGrammarTest, MessageNamesFileContextAndToken) {
  EXPECT_EQ(parse("MARBO SCENARIO\nx = 1 ;\n"), "FAIL");
  const std::string file = (folder_ / "s.scn").string();
  // The first brackets quote the text read so far, with a blank after each line break and an @ at
  // its end; the second hold the token that was refused.
  EXPECT_EQ(take_log(), "Marbo Error : parse error in file: " + file +
                            " at or near [MARBO SCENARIO\n x = 1 ;\n @][;]\n");
}

TEST_F(ScenarioGrammarTest, WorkListLimit) {
  std::string values = "1";
  // The loop adds 99 values to the first one, so exactly 100 fit and one more fails.
  for (int i = 1; i < 100; ++i) values += ", 1";
  EXPECT_NE(parse(std::string(kHead) + "x = " + values + "\n"), "FAIL");
  EXPECT_EQ(parse(std::string(kHead) + "x = " + values + ", 1\n"), "FAIL");
  EXPECT_NE(take_log().find("Too many items '100' in list in file: "), std::string::npos);
  std::string pairs = "1 : a";
  // Each pair takes two places in the work list, so these 51 pairs need 102, over the limit of
  // 100.
  for (int i = 1; i < 51; ++i) pairs += ", 1 : a";
  EXPECT_EQ(parse(std::string(kHead) + "LEGEND c = {" + pairs + "}\n"), "FAIL");
  EXPECT_NE(take_log().find("Too many items '100' in list"), std::string::npos);
}

TEST_F(ScenarioGrammarTest, DeepNestingOverflowsTheStack) {
  // Open brackets pile up on the parser's stack. Running out of room must end in a reported error,
  // while 1000 levels still fit and fold down to 1.
  const std::string deep(20000, '(');
  EXPECT_EQ(parse(std::string(kHead) + "PAUSE " + deep + "1\n"), "FAIL");
  EXPECT_NE(take_log().find("Marbo Error : parser stack overflow in file: "), std::string::npos);
  const std::string fine = std::string(1000, '(') + "1" + std::string(1000, ')');
  EXPECT_EQ(parse(std::string(kHead) + "PAUSE " + fine + "\n"), "33[1]");
}

TEST_F(ScenarioGrammarTest, SubScenariosJoinTheCurrentList) {
  write_file(folder_ / "sub.scn", "y = 2\nEND\n");
  write_file(folder_ / "$dir$" / "b.scn", "z = 3\n");
  const std::string sub = (folder_ / "sub.scn").string();
  // The folder is really called $dir$, so this works only if the name is not expanded as a
  // variable and the backslash is accepted as a separator.
  const std::string literal = (folder_ / "$dir$").string() + "\\b.scn";
  // The sub-file's first statement comes from it, and its END closes the including file's
  // block; reading goes on after the SCENARIO line.
  EXPECT_EQ(parse(std::string(kHead) + "IF a\nSCENARIO : \"" + sub + "\"\nx = 1\nSCENARIO : \"" +
                  literal + "\"\n"),
            "38[a]{6[y,2]}{} 6[x,1] 6[z,3]");
  // A sub-scenario that is no script (a system file) is named in the error, never quoted; a
  // headed one with an error is quoted.
  write_file(folder_ / "passwd", "root:x:0:0:root:/root:/bin/bash\n");
  const std::string passwd = (folder_ / "passwd").string();
  EXPECT_EQ(parse(std::string(kHead) + "SCENARIO : \"" + passwd + "\"\n"), "FAIL");
  std::string log = take_log();
  EXPECT_NE(log.find("parse error in file: " + passwd +
                     " (it has no Marbo Scenario header: not a scenario file, its text is not "
                     "quoted)"),
            std::string::npos)
      << log;
  // The file's text begins with this word, so finding it would mean the log had quoted the
  // content.
  EXPECT_EQ(log.find("root"), std::string::npos) << log;
  // The header is recognised in mixed case as well, which is why this file's text may be quoted.
  write_file(folder_ / "headed.scn", "Marbo Scenario\nx = 1 ;\n");
  EXPECT_EQ(
      parse(std::string(kHead) + "SCENARIO : \"" + (folder_ / "headed.scn").string() + "\"\n"),
      "FAIL");
  log = take_log();
  EXPECT_NE(log.find("headed.scn at or near ["), std::string::npos) << log;
  EXPECT_NE(log.find("x = 1 ;"), std::string::npos) << log;
  write_file(folder_ / "empty.scn", "");
  EXPECT_EQ(parse(std::string(kHead) + "SCENARIO : \"" + (folder_ / "empty.scn").string() + "\"\n"),
            "FAIL");
  EXPECT_NE(take_log().find("parse error"), std::string::npos);
}

}  // namespace
