// Tokens of the landscape-event scanner, its comment and line-end rules, end markers, the
// input buffer stack, the input history and the fatal read error.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lang/lse_parser.hpp"
#include "lang/lse_scanner.h"
#include "runtime/runtime_state.h"
#include "runtime/sim_hooks.h"

namespace {

struct NamedToken {
  int code;
  const char* name;
};

#define K(t) \
  { LSE_T_##t, #t }
const NamedToken kNames[] = {
    K(EOL),
    K(END_MARKER),
    K(MULTILAYER),
    K(VECTOR),
    K(LAYER),
    K(REMOVEALL),
    K(ISEMPTY),
    K(ATINDEX),
    K(NUMCLUSTERS),
    K(NUMCLUSTERS_WHILE),
    K(CELLEXPR),
    K(ENDFN),
    K(XTMP),
    K(MODE),
    K(STEP),
    K(TYPE),
    K(SHL),
    K(SHR),
    K(NOT),
    K(AND),
    K(OR),
    K(BAR),
    K(XOR),
    K(EQ),
    K(NEQ),
    K(GT),
    K(GE),
    K(LT),
    K(LE),
    K(PLUS_ASSIGN),
    K(MINUS_ASSIGN),
    K(TIMES_ASSIGN),
    K(INCREMENT),
    K(DECREMENT),
    K(MATRIX_ASSIGN),
    K(MATRIX_EQUAL),
    K(LOOKUP),
    K(LOOKUP_TABLE),
    K(PAUSE),
    K(PAUSE_IF),
    K(INSERT),
    K(INSERT_BEFORE),
    K(POS_AT_INDEX),
    K(INDEX),
    K(SUBLAYER),
    K(FEATURE),
    K(CLUSTER),
    K(ENDNC),
    K(ENDPI),
    K(PATCHIDENTITY),
    K(ABSOLUTE),
    K(WITH_REPLACEMENT),
    K(MAX_POSITION),
    K(MAX),
    K(INVERSE_NUMCELLS),
    K(NUMCELLS),
};
#undef K

// One text per token: keywords by name, values with their value, characters quoted.
std::string describe(int code, const LseTokenValue& v) {
  char buf[300];
  switch (code) {
    case LSE_T_NAME: return std::string("name:") + v.text;
    case LSE_T_ALIAS_NAME: return std::string("alias:") + v.text;
    case LSE_T_STRING: return std::string("str:") + v.text;
    case LSE_T_OTHER: return std::string("other:") + v.text;
    case LSE_T_INTEGER: std::snprintf(buf, sizeof buf, "int:%d", v.integer); return buf;
    case LSE_T_SIGN: std::snprintf(buf, sizeof buf, "sign:%d", v.integer); return buf;
    case LSE_T_REAL: std::snprintf(buf, sizeof buf, "real:%g", v.real); return buf;
    default: break;
  }
  if (code > 0 && code < 256) return std::string("'") + static_cast<char>(code) + "'";
  for (const NamedToken& t : kNames)
    if (t.code == code) return t.name == std::string("END_MARKER") ? "@" : t.name;
  return "token" + std::to_string(code);
}

// A scanner over in-memory files; tokens() scans the current file up to its end marker.
struct ScanFixture {
  LseScanner scan;
  std::vector<FILE*> files;
  std::vector<std::string> errors;
  std::vector<std::string> aliases;

  ScanFixture() {
    lse_scanner_init(scan);
    scan.owner = this;
    scan.error = [](void* owner, const char* message) {
      static_cast<ScanFixture*>(owner)->errors.push_back(message);
    };
    scan.is_alias = [](void* owner, const char* name) {
      for (const std::string& a : static_cast<ScanFixture*>(owner)->aliases)
        if (a == name) return true;
      return false;
    };
  }
  ~ScanFixture() {
    lse_scanner_destroy(scan);
    for (FILE* f : files) std::fclose(f);
  }
  void push(const std::string& text) {
    FILE* f =
        text.empty() ? std::tmpfile() : fmemopen(const_cast<char*>(keep(text)), text.size(), "r");
    ASSERT_NE(f, nullptr);
    files.push_back(f);
    lse_switch_file(scan, f);
  }
  const char* keep(const std::string& text) {
    kept.push_back(text);
    return kept.back().c_str();
  }
  std::string next() {
    LseTokenValue v{};
    int code = lse_yylex(&v, &scan);
    return describe(code, v);
  }
  std::string tokens(int limit = 1000) {
    std::string out;
    for (int i = 0; i < limit; ++i) {
      std::string t = next();
      out += out.empty() ? t : " " + t;
      if (t == "@") break;
    }
    return out;
  }
  std::vector<std::string> kept;
};

std::string scan_text(const std::string& text) {
  ScanFixture f;
  f.push(text);
  return f.tokens();
}

struct Case {
  const char* input;
  const char* tokens;
};

TEST(LseScanner, TokensOfTexts) {
  const Case cases[] = {
      // numbers and names: longest match, numbers and keywords win ties
      {"1.5e-3", "name:1.5e sign:-1 int:3 @"},
      {"12 12. 12.5 .5", "int:12 real:12 real:12.5 '.' int:5 @"},
      {"LAYER LAYERS LAYER2 2LAYER layer Layer",
       "LAYER name:LAYERS name:LAYER2 name:2LAYER "
       "name:layer name:Layer @"},
      {"1e5 1.2.3a a.b x_1 9.9.9 _y",
       "name:1e5 name:1.2.3a name:a.b name:x_1 name:9.9.9 "
       "name:_y @"},
      {"TRUE FALSE 99999999999", "int:1 int:0 int:2147483647 @"},
      // multi-word keywords: spaces only, a few also without
      {"VECTOR LAYER|VECTOR  LAYER|VECTOR\tLAYER", "MULTILAYER BAR MULTILAYER BAR VECTOR LAYER @"},
      {"REMOVEALL REMOVE ALL ISEMPTY IS  EMPTY ATINDEX AT INDEX",
       "REMOVEALL REMOVEALL ISEMPTY ISEMPTY ATINDEX ATINDEX @"},
      {"NUMCLUSTERS = WHILE2", "NUMCLUSTERS_WHILE int:2 @"},
      {"EVENTOPENINGS\t=WHILE NUMCLUSTERS", "NUMCLUSTERS_WHILE NUMCLUSTERS @"},
      {"LOOKUP LOOKUP TABLE PAUSE IF PAUSE INSERT BEFORE INSERT POS AT INDEX INDEX SEQUENCE",
       "LOOKUP LOOKUP_TABLE PAUSE_IF PAUSE INSERT_BEFORE INSERT POS_AT_INDEX INDEX @"},
      {"CELL EXPRESSION CELLEXPR MACRO END ENDFN", "CELLEXPR CELLEXPR CELLEXPR ENDFN ENDFN @"},
      {"SUB-LAYER SUBLAYER CLASS FEATURE OPENING GROUP ENDEO ENDNG",
       "SUBLAYER SUBLAYER FEATURE FEATURE CLUSTER CLUSTER ENDNC ENDNC @"},
      {"MAX POSITION MAXIMUM MAX INVERSE NUMCELLS ABS ABSOLUTE WITH  REPLACEMENT",
       "MAX_POSITION MAX MAX INVERSE_NUMCELLS ABSOLUTE ABSOLUTE WITH_REPLACEMENT @"},
      {"_xTMP MODE STEP TYPE << >>", "XTMP MODE STEP TYPE SHL SHR @"},
      // operators and single characters
      {"+ - ++ -- += -= *= [=] [==] [ = ]",
       "sign:1 sign:-1 INCREMENT DECREMENT PLUS_ASSIGN MINUS_ASSIGN TIMES_ASSIGN MATRIX_ASSIGN "
       "MATRIX_EQUAL '[' '=' ']' @"},
      {"NOT ! ~ AND & OR || | XOR EXCLUSIVE OR", "NOT NOT NOT AND AND OR OR BAR XOR XOR @"},
      {"EQ == NEQ != GREATER THAN > GREATER OR EQUAL >= LESS THAN < LESS OR EQUAL <=",
       "EQ EQ NEQ NEQ GT GT GE GE LT LT LE LE @"},
      {"#$(),./:;=?[\\]{}%*^",
       "'#' '$' '(' ')' ',' '.' '/' ':' ';' '=' '?' '[' '\\' ']' '{' "
       "'}' '%' '*' '^' @"},
      {"`'\x01\x7f\xc3\xa9", "other:` other:' other:\x01 other:\x7f other:\xc3 other:\xa9 @"},
      // strings
      {"\"\"", "other:\" other:\" @"},
      {"\"a\"\"b c\"", "str:a str:b c @"},
      {"\"open\nx", "other:\" name:open EOL name:x @"},
      {"x \"open", "name:x other:\" name:open @"},
      {"\"a@b\" @ c", "str:a@b @"},
      // line ends and comments
      {"a\n\n  \r\n\tb\r\n", "name:a EOL name:b EOL @"},
      {"a //c\n//d\nb", "name:a EOL name:b @"},
      {"a // c\r\n  // d\r\n\r\nb", "name:a EOL name:b @"},
      {"a /* c */ b", "name:a name:b @"},
      {"a\n/* c */ b", "name:a EOL name:b @"},
      {"a\n/* c\n d */\nb", "name:a EOL name:b @"},
      {"a /* c\n d */ b", "name:a name:b @"},
      {"a /* c */\n/* d */ b", "name:a EOL name:b @"},
      {"a /* c */ // d\nb", "name:a EOL name:b @"},
      {"a /* c */ /* d */ b", "name:a name:b @"},
      {"a /***/ b /* x **/\nc", "name:a name:b EOL name:c @"},
      {"a // x @ y", "name:a @"},
      {"a /* x @ y */", "name:a @"},
      // the end of a file reads as the end marker
      {"a", "name:a @"},
      {"", "@"},
  };
  for (const Case& c : cases) EXPECT_EQ(scan_text(c.input), c.tokens) << "input: " << c.input;
}

TEST(LseScanner, ScannersKeepTheirOwnState) {
  ScanFixture a, b;
  a.push("x /* a comment\n that goes on */ y");
  b.push("p // q\nr");
  EXPECT_EQ(a.next(), "name:x");
  EXPECT_EQ(b.next(), "name:p");
  EXPECT_EQ(b.next(), "EOL");
  EXPECT_EQ(a.next(), "name:y");
  EXPECT_EQ(b.tokens(), "name:r @");
  EXPECT_EQ(a.tokens(), "@");
}

TEST(LseScanner, AliasNamesAreLookedUpInTheOwnersTable) {
  ScanFixture f;
  f.aliases = {"fire"};
  f.push("fire fires Fire");
  EXPECT_EQ(f.tokens(), "alias:fire name:fires name:Fire @");
}

TEST(LseScanner, OverlongNamesAndStringsAreReportedAndCut) {
  ScanFixture f;
  std::string name(20000, 'n');  // longer than the first input buffer too
  std::string text(250, 's');
  f.push(name + " \"" + text + "\" x");
  EXPECT_EQ(f.tokens(), "name:" + std::string(LSE_TOKEN_TEXT_MAX, 'n') +
                            " str:" + std::string(LSE_STRING_TEXT_MAX, 's') + " name:x @");
  ASSERT_EQ(f.errors.size(), 2u);
  EXPECT_NE(f.errors[0].find("Name longer than 199 characters"), std::string::npos);
  EXPECT_NE(f.errors[1].find("Quoted text longer than 198 characters"), std::string::npos);
}

TEST(LseScanner, PoppedFileResumesTheOneBelowInTheNormalState) {
  ScanFixture f;
  f.push("a b\nc");
  EXPECT_EQ(f.next(), "name:a");
  f.push("x // a comment that runs into the end of the file");
  EXPECT_EQ(f.tokens(), "name:x @");
  lse_switch_file(f.scan, nullptr);
  EXPECT_EQ(f.tokens(), "name:b EOL name:c @");
  lse_switch_file(f.scan, nullptr);
  LseTokenValue v{};
  EXPECT_EQ(lse_yylex(&v, &f.scan), 0);  // no file left
}

TEST(LseScanner, HistoryKeepsTheRecentInput) {
  struct HistoryCase {
    std::vector<std::string> blocks;
    bool usable;
    std::string text;
  };
  const std::string b60(60, 'x');
  const HistoryCase cases[] = {
      {{"abc", "def"}, true, "abcdef"},
      {{std::string(100, 'y')}, false, ""},
      {{"abc", std::string(100, 'y')}, false, "abc"},
      // the oldest characters go first, so that 100 remain
      {{b60, std::string(50, 'z')}, true, std::string(50, 'x') + std::string(50, 'z')},
      // a line feed among the kept old characters extends the drop past it
      {{std::string(20, 'x') + "\n" + std::string(39, 'w'), std::string(50, 'z')},
       true,
       std::string(39, 'w') + std::string(50, 'z')},
      // ... but not a line feed that is the last kept old character
      {{std::string(59, 'x') + "\n", std::string(50, 'z')},
       true,
       std::string(49, 'x') + "\n" + std::string(50, 'z')},
  };
  for (const HistoryCase& c : cases) {
    LseScanner scan;
    for (const std::string& b : c.blocks)
      lse_record_input(scan, static_cast<int>(b.size()), b.c_str());
    EXPECT_EQ(scan.history_usable, c.usable);
    EXPECT_EQ(std::string(lse_error_context_text(scan)), c.text);
    EXPECT_EQ(scan.history_last, static_cast<int>(c.text.size()) - 1);
  }
}

// Tokens of megabytes make the buffer grow many times over; each is read whole and the
// scanner goes on right after it, with the text before an error cut from the grown buffer.
TEST(LseScanner, TokensOfMegabytesAreReadWhole) {
  const size_t n = size_t{2} << 20;
  struct Long {
    std::string text;
    std::string token;
  };
  const Long cases[] = {
      {std::string(n, '7'), "int:2147483647"},
      {"1." + std::string(n, '0'), "real:1"},
      {std::string(n, 'a'), "name:" + std::string(LSE_TOKEN_TEXT_MAX, 'a')},
      {"\"" + std::string(n, 's') + "\"", "str:" + std::string(LSE_STRING_TEXT_MAX, 's')},
  };
  for (const Long& c : cases) {
    ScanFixture f;
    f.push("x\n" + c.text + "\nlast err");
    EXPECT_EQ(f.next(), "name:x");
    EXPECT_EQ(f.next(), "EOL");
    EXPECT_EQ(f.next(), c.token);
    EXPECT_EQ(f.next(), "EOL");
    EXPECT_EQ(f.next(), "name:last");
    EXPECT_EQ(f.next(), "name:err");
    lse_error_context(f.scan);
    const std::string before = lse_error_context_text(f.scan);  // from the history or buffer
    EXPECT_NE(before.find("\nlast err"), std::string::npos) << before.substr(0, 210);
    EXPECT_LE(before.size(), static_cast<size_t>(LSE_ERROR_TEXT_MAX));
    EXPECT_EQ(f.next(), "@");
  }
}

// A NUL byte ends the input where it stands, in code, comments and strings alike, and gives
// its offset in the file; a comment of megabytes of NUL bytes ends at its first. A comment of
// megabytes of other text is read through in pieces, and the token after it comes whole.
TEST(LseScanner, ANulByteEndsTheInputAtItsOffset) {
  const std::string nul(1, '\0');
  const std::string many(size_t{4} << 20, '\0');
  struct NulCase {
    std::string text;
    std::string tokens;  // up to the end of input
    long long offset;
  };
  const NulCase cases[] = {
      {"x" + nul + "y", "name:x", 1},
      {"x\n// a" + nul + "b\ny", "name:x", 6},
      {"x /* a\n*" + nul + "*/ y", "name:x", 8},
      {"x \"a" + nul + "b\" y", "name:x other:\" name:a", 4},
      {"x // " + many + "\ny", "name:x", 5},
      {"x /* " + many + " */ y", "name:x", 5},
      {"x\n" + std::string(9000, ' ') + nul, "name:x EOL", 9002},
  };
  for (const NulCase& c : cases) {
    SCOPED_TRACE(c.offset);
    ScanFixture f;
    f.push(c.text);
    std::string out;
    for (std::string t = f.next(); t != "token0"; t = f.next()) out += (out.empty() ? "" : " ") + t;
    EXPECT_EQ(out, c.tokens);
    EXPECT_EQ(f.scan.nul_offset, c.offset);
    EXPECT_TRUE(lse_scan_ended(f.scan));
    EXPECT_EQ(f.next(), "token0") << "the input stays ended";
  }
  const std::string text(size_t{4} << 20, '\x01');
  EXPECT_EQ(scan_text("x // " + text + "\ny /* " + text + " */ z"), "name:x EOL name:y name:z @");
}

// A stop of the program asked for ends the input before the next block is read.
TEST(LseScanner, AStopRequestEndsTheInput) {
  ScanFixture f;
  f.push("x\n" + std::string(100000, ' ') + "y\n");
  EXPECT_EQ(f.next(), "name:x");
  program_request_stop();
  const std::string first = f.next();  // the blanks of the block read
  const std::string then = f.next();
  runtime_reset_state();
  EXPECT_EQ(first, "EOL");
  EXPECT_EQ(then, "token0");
  EXPECT_TRUE(f.scan.stopped);
  EXPECT_EQ(f.scan.nul_offset, -1);
}

TEST(LseScanner, TextBeforeErrorComesFromHistoryOrBuffer) {
  {
    // A short file is one block: the history is usable and stays the quoted text.
    ScanFixture f;
    f.push("first line\nsecond x");
    for (int i = 0; i < 4; ++i) f.next();
    lse_error_context(f.scan);
    EXPECT_STREQ(lse_error_context_text(f.scan), "first line\nsecond x@");
  }
  {
    // A long file: 100 characters of the buffer ending with the current token, first line cut.
    ScanFixture f;
    std::string text;
    for (int i = 0; i < 40; ++i) {
      text += 'w';
      text += std::to_string(i % 10);
      text += "  ";
    }
    text += "\nlast line here\nerr tail";
    f.push(text);
    std::string t;
    while ((t = f.next()) != "name:err") ASSERT_NE(t, "@");
    EXPECT_STREQ(lse_token_text(f.scan), "err");
    lse_error_context(f.scan);
    EXPECT_STREQ(lse_error_context_text(f.scan), "last line here\nerr");
  }
  {
    // Fewer than 100 characters before the token: all of them, first line dropped.
    ScanFixture f;
    std::string text = "one\n\ntwo bad" + std::string(150, ' ') + "z";
    f.push(text);
    for (int i = 0; i < 4; ++i) f.next();
    EXPECT_STREQ(lse_token_text(f.scan), "bad");
    lse_error_context(f.scan);
    EXPECT_STREQ(lse_error_context_text(f.scan), "two bad");
  }
}

ssize_t failing_read(void*, char*, size_t) { return -1; }

TEST(LseScannerDeathTest, ReadErrorEndsTheProcessWithCode2) {
  EXPECT_EXIT(
      {
        cookie_io_functions_t io{};
        io.read = failing_read;
        FILE* f = fopencookie(nullptr, "r", io);
        LseScanner scan;
        lse_scanner_init(scan);
        lse_switch_file(scan, f);
        LseTokenValue v{};
        lse_yylex(&v, &scan);
      },
      testing::ExitedWithCode(2), "input in flex scanner failed");
}

}  // namespace
