#include "scenario/scenario_scanner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Scans text as one file up to its end marker; tokens as "KIND(value)" strings.
std::vector<std::string> scan(const std::string& text, int reads_past_end = 0) {
  std::FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  void* buffer = scenario_buffer_create(f);
  scenario_buffer_switch(buffer);
  std::vector<std::string> out;
  for (int i = 0; i < 1000; ++i) {
    const int t = scenario_yylex();
    std::string s;
    switch (t) {
      case SC_INTEGER:
      case SC_SIGN:
        s = std::string(scenario_token_name(t)) + "(" + std::to_string(scenario_token.integer) +
            ")";
        break;
      case SC_REAL: {
        char buf[64];
        std::snprintf(buf, sizeof buf, "REAL(%g)", scenario_token.real);
        s = buf;
        break;
      }
      case SC_STRING:
      case SC_STRING_VAR:
      case SC_GLOBAL_VAR:
      case SC_NAME:
      case SC_STRAY:
        s = std::string(scenario_token_name(t)) + "(" + scenario_token.text + ")";
        break;
      default: s = t < 256 ? std::string("'") + static_cast<char>(t) + "'" : scenario_token_name(t);
    }
    out.push_back(s);
    if (t == SC_END_OF_INPUT || (t == SC_END_FILE && reads_past_end-- == 0)) break;
  }
  scenario_buffer_delete(buffer);
  std::fclose(f);
  return out;
}

using Tokens = std::vector<std::string>;

struct Case {
  const char* text;
  Tokens tokens;  // without the final END_FILE
};

TEST(ScenarioScanner, Tokens) {
  const Case cases[] = {
      {"Normal  Priority", {"NORMAL PRIORITY"}},
      {"Normal\tPriority", {"NAME(Normal)", "NAME(Priority)"}},
      {"1-1", {"INTEGER(1)", "INTEGER(-1)"}},
      {"1 - 1", {"INTEGER(1)", "SIGN(-1)", "INTEGER(1)"}},
      {"a-b", {"NAME(a)", "SIGN(-1)", "NAME(b)"}},
      {"-1a", {"INTEGER(-1)", "NAME(a)"}},
      {"x<5", {"NAME(x<5)"}},
      {"x < 5", {"NAME(x)", "<", "INTEGER(5)"}},
      {"x==5", {"NAME(x)", "EQ", "INTEGER(5)"}},
      {"rows:100", {"NAME(rows:100)"}},
      {"MODEL ROWS: 100", {"MODEL", "ROWS", "':'", "INTEGER(100)"}},
      {"12abc", {"NAME(12abc)"}},
      {"9!", {"INTEGER(9)", "NOT"}},
      {"1.5:a 1.5a 1.5. 1..", {"NAME(1.5:a)", "NAME(1.5a)", "NAME(1.5.)", "NAME(1..)"}},
      {"-2.5 3.", {"REAL(-2.5)", "REAL(3)"}},
      {".5 1e3", {"NAME(.5)", "NAME(1e3)"}},
      {"ERDAS ERDSSSSSSSSS erdassssss", {"NAME(ERDAS)", "ERDSSSSSSSSS", "ERDASSSSSS"}},
      {"\"\"", {"STRAY(\")", "STRAY(\")"}},
      {"\"a @ $b$\"", {"STRING(a @ $b$)"}},
      {"$dir$\\run1.txt $dir$ $x$y #g# ## $$",
       {"NAME($dir$\\run1.txt)", "STRING_VAR(dir)", "NAME($x$y)", "GLOBAL_VAR(g)", "NAME(##)",
        "NAME($$)"}},
      {"C:\\data\\map.grs a::b a:", {"NAME(C:\\data\\map.grs)", "NAME(a::b)", "NAME(a)", "':'"}},
      {"While WHILE while Rows ROWSX Height",
       {"WHILE", "WHILE", "WHILE", "ROWS", "NAME(ROWSX)", "ROWS"}},
      {"TRUE off CEILING ELSEIF", {"INTEGER(1)", "INTEGER(0)", "NAME(CEILING)", "NAME(ELSEIF)"}},
      {"a <= b >> c << d >= e",
       {"NAME(a)", "<=", "NAME(b)", ">>", "NAME(c)", "<<", "NAME(d)", ">=", "NAME(e)"}},
      {"( ) , ; [ ] ^ { } ? | * . / = \\ # % &",
       {"'('", "')'", "','", "';'", "'['", "']'", "'^'", "'{'", "'}'", "'?'", "'|'", "'*'", "'.'",
        "'/'", "'='", "'\\'", "'#'", "'%'", "'&'"}},
      {"!= ! x!", {"NEQ", "NOT", "NAME(x!)"}},
      {"'q", {"STRAY(')", "NAME(q)"}},
      {"99999999999 -99999999999", {"INTEGER(2147483647)", "INTEGER(-2147483648)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    scenario_scanner_reset();
    Tokens want = c.tokens;
    want.push_back("END_FILE");
    EXPECT_EQ(scan(c.text), want);
  }
}

TEST(ScenarioScanner, LineEndsAndComments) {
  const Case cases[] = {
      // Blank lines and whole comment lines between statements: one line end.
      {"a\n\n  \n b", {"NAME(a)", "EOL", "NAME(b)"}},
      {"a\n// note\n\n/* block */\nb", {"NAME(a)", "EOL", "NAME(b)"}},
      {"a // tail\nb", {"NAME(a)", "EOL", "NAME(b)"}},
      // A block comment across lines in mid-statement joins the lines.
      {"a /* x\n y */ b", {"NAME(a)", "NAME(b)"}},
      {"a\n/* x\n y */ b", {"NAME(a)", "EOL", "NAME(b)"}},
      {"a /* x */\nb", {"NAME(a)", "EOL", "NAME(b)"}},
      {"a /* x */ /* y */ b", {"NAME(a)", "NAME(b)"}},
      // CR LF ends lines; no CR stays in a name.
      {"dem.grs\r\nb\r\n", {"NAME(dem.grs)", "EOL", "NAME(b)", "EOL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    scenario_scanner_reset();
    Tokens want = c.tokens;
    want.push_back("END_FILE");
    EXPECT_EQ(scan(c.text), want);
  }
}

TEST(ScenarioScanner, EndMarkerInCommentsAndAfterTheFile) {
  scenario_scanner_reset();
  // "@" inside a comment ends the file; the comment state stays for the next file.
  EXPECT_EQ(scan("a /* x @ y */ b"), (Tokens{"NAME(a)", "END_FILE"}));
  EXPECT_EQ(scan("c */ d"), (Tokens{"NAME(d)", "END_FILE"}));
  // A file that ends inside a block comment still ends with its marker.
  scenario_scanner_reset();
  EXPECT_EQ(scan("a /* open"), (Tokens{"NAME(a)", "END_FILE"}));
  // Every read past the end gives the marker again, also after an unclosed string.
  scenario_scanner_reset();
  EXPECT_EQ(scan("\"abc", 2),
            (Tokens{"STRAY(\")", "NAME(abc)", "END_FILE", "END_FILE", "END_FILE"}));
}

TEST(ScenarioScanner, ErrorContextFromTheRecord) {
  scenario_scanner_reset();
  scan("SCENARIO\nROWS 5 )");
  EXPECT_EQ(scenario_error_context(), "SCENARIO\n ROWS 5 )@");
  // A piece of 100 characters or more switches the record off: the context comes from the
  // buffer, from the line of the token on.
  std::string text = "SCENARIO\n";
  for (int i = 0; i < 30; ++i) text += "ROWS 5\n";
  text += "COLS )";
  std::FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  void* buffer = scenario_buffer_create(f);
  scenario_buffer_switch(buffer);
  int t;
  do t = scenario_yylex();
  while (t != ')' && t != SC_END_FILE);
  const std::string context = scenario_error_context();
  EXPECT_LE(context.size(), 100u);
  EXPECT_EQ(context.substr(context.size() - 6), "COLS )");
  scenario_buffer_delete(buffer);
  std::fclose(f);
}

}  // namespace
