// Tokens of the model-file scanner: keywords and their spellings, numbers and names, comment
// and line-end folding, the end marker, the keyword flag, name classes, the input history and
// the fatal read error.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lang/model_parser.hpp"
#include "lang/model_scanner.h"

namespace {

// Pairs a token code with its name in the expected strings, so that a run of tokens can be
// compared as one line of text.
struct NamedToken {
  int code;
  const char* name;
};

// Operands of # and ## are not macro-expanded, so a token name that some header also defines as a
// macro still comes out as written.
#define K(t) \
  { MODEL_T_##t, #t }
const NamedToken kNames[] = {
    K(EOL),
    K(MIN),
    K(MAX),
    K(TYPE),
    K(NUMTYPES),
    K(NUM),
    K(TIME_UNITS),
    K(CONCAVITY_SLOPE),
    K(CONCAVITY_THRESHOLD),
    K(FREQ),
    K(MODEL_FREQ),
    K(MODEL),
    K(SUBMODEL),
    K(COLS),
    K(SEQ),
    K(LANDSCAPE_EVENTS),
    K(LANDSCAPE_EVENT),
    K(FILE),
    K(VARIABLE),
    K(INPUT),
    K(OUTPUT),
    K(VARIABLE_INPUT),
    K(VARIABLE_OUTPUT),
    K(UNASSIGNED),
    K(VIEW_MAPS),
    K(ARROW),
    K(OPEN),
    K(CLOSE),
    K(VALUE),
    K(SITE),
    K(POINTS),
    K(COLOUR),
    K(DEBUG),
    K(NAME),
    K(ON),
    K(OFF),
};
#undef K

// Codes from 1 to 255 stand for the character itself. A code with no entry in kNames comes out as
// its number, so an unexpected token can be told from the failure text.
std::string describe(int code, const ModelTokenValue& v) {
  char buf[300];
  switch (code) {
    case 0: return "$end";
    case MODEL_T_END_MARKER: return "@";
    case MODEL_T_IDENT: return std::string("name:") + v.text;
    case MODEL_T_CONST_NAME: return std::string("const:") + v.text;
    case MODEL_T_GLOBAL_NAME: return std::string("global:") + v.text;
    case MODEL_T_STRING: return std::string("str:") + v.text;
    case MODEL_T_OTHER: return std::string("other:") + v.text;
    case MODEL_T_INTEGER: std::snprintf(buf, sizeof buf, "int:%d", v.integer); return buf;
    case MODEL_T_SIGN: std::snprintf(buf, sizeof buf, "sign:%d", v.integer); return buf;
    case MODEL_T_REAL: std::snprintf(buf, sizeof buf, "real:%g", v.real); return buf;
    default: break;
  }
  if (code > 0 && code < 256) return std::string("'") + static_cast<char>(code) + "'";
  for (const NamedToken& t : kNames)
    if (t.code == code) return t.name;
  return "token" + std::to_string(code);
}

// A scanner over in-memory files.
struct ScanFixture {
  ModelScanner scan;
  std::vector<FILE*> files;
  std::vector<std::string> kept;
  std::vector<std::string> errors;

  ScanFixture() {
    model_scanner_init(scan);
    scan.owner = this;
    // The lambda captures nothing and finds the fixture through owner, so the fixture must stay at
    // the address where it was built.
    scan.error = [](void* owner, const char* message) {
      static_cast<ScanFixture*>(owner)->errors.push_back(message);
    };
  }
  ~ScanFixture() {
    // The scanner reads from these streams, so it goes first; the fixture closes them itself,
    // including those already switched away from.
    model_scanner_destroy(scan);
    for (FILE* f : files) std::fclose(f);
  }
  void push(const std::string& text) {
    kept.push_back(text);
    // fmemopen may refuse a buffer of size 0, so an empty text uses an empty temporary file
    // instead.
    FILE* f = text.empty() ? std::tmpfile()
                           : fmemopen(const_cast<char*>(kept.back().c_str()), text.size(), "r");
    ASSERT_NE(f, nullptr);
    files.push_back(f);
    model_switch_file(scan, f);
  }
  std::string next() {
    ModelTokenValue v{};
    // describe() takes v by reference, so it sees what model_yylex stored there, whichever
    // argument is evaluated first.
    return describe(model_yylex(&v, &scan), v);
  }
  // Tokens up to and including the end marker.
  std::string tokens() {
    std::string out;
    // The bound keeps a scanner that gives no end marker from hanging the test.
    for (int i = 0; i < 1000; ++i) {
      const std::string t = next();
      out += out.empty() ? t : " " + t;
      if (t == "@" || t == "$end") break;
    }
    return out;
  }
};

std::string scan_text(const std::string& text, bool keywords = true) {
  ScanFixture f;
  f.scan.keywords = keywords;
  f.push(text);
  return f.tokens();
}

struct Case {
  const char* input;
  const char* tokens;
};

TEST(ModelScanner, KeywordSpellings) {
  // Case does not matter, but a longer word such as MINIMUM2 is a plain name. Gaps inside two-word
  // keywords differ: TIME and UNITS may have two spaces between them but not a tab, while two
  // spaces split CONCAVITY from SLOPE. The colon after freq is part of that token; the one after
  // Model Frequency is a token of its own.
  const Case cases[] = {
      {"Min Type: 2", "MIN TYPE ':' int:2 @"},
      {"minimum type:2", "MIN TYPE ':' int:2 @"},
      {"MINIMUM2 FILEX maxtype", "name:MINIMUM2 name:FILEX MAX @"},
      {"TIME  UNITS", "TIME_UNITS @"},
      {"TIME\tUNITS", "name:TIME name:UNITS @"},
      {"Concavity Slope", "CONCAVITY_SLOPE @"},
      {"CONCAVITY  SLOPE", "name:CONCAVITY name:SLOPE @"},
      {"freq : Frequency:", "FREQ FREQ @"},
      {"Model Frequency: 5", "MODEL_FREQ ':' int:5 @"},
      {"Num Types NUMTYPE num type", "NUMTYPES NUMTYPES NUMTYPES @"},
      {"Num Landscape Events", "NUM LANDSCAPE_EVENTS @"},
      {"LSEVENT Landscape   Event", "LANDSCAPE_EVENT LANDSCAPE_EVENT @"},
      {"Sub-Model scenario Width columns", "SUBMODEL MODEL COLS COLS @"},
      {"Variable-Input Variable-Output Variable- -Input",
       "VARIABLE_INPUT VARIABLE_OUTPUT VARIABLE INPUT @"},
      {"Variable - Output View  Maps", "VARIABLE sign:-1 OUTPUT VIEW_MAPS @"},
      {"<unassigned> <- < ", "UNASSIGNED ARROW '<' @"},
      {"Point Color colour sequenced Debug", "POINTS COLOUR COLOUR SEQ DEBUG @"},
  };
  for (const Case& c : cases) EXPECT_EQ(scan_text(c.input), c.tokens) << c.input;
}

TEST(ModelScanner, NumbersNamesStringsAndCharacters) {
  // A minus joined to digits belongs to the number, so 5-3 is two integers with no operator
  // between them, while 5 - 3 has a sign token. 2e10 is past the 32-bit range and reads as
  // 2147483647. Round, square and curly brackets share OPEN and CLOSE, so a pair may mix kinds.
  const Case cases[] = {
      {"5-3", "int:5 int:-3 @"},
      {"5 - 3", "int:5 sign:-1 int:3 @"},
      {"1e3 1e-3 1E+3", "int:1000 real:0.001 name:1E sign:1 int:3 @"},
      {"-2.5e2 7. -12 2e10", "real:-250 real:7 int:-12 int:2147483647 @"},
      {".5 1a 0x12 1.5. .", "name:.5 name:1a name:0x12 name:1.5. '.' @"},
      {"TRUE false", "int:1 int:0 @"},
      {"veg-1 _a#b x.y-z", "name:veg-1 name:_a#b name:x.y-z @"},
      {"\"a b\" \"\"", "str:a b other:\" other:\" @"},
      {"( ] { ) $ % & * , / : ; = > \\ ^",
       "OPEN CLOSE OPEN CLOSE '$' '%' '&' '*' ',' '/' ':' "
       "';' '=' '>' '\\' '^' @"},
      {"! ? ` | ~ \x01 \xc3", "other:! other:? other:` other:| other:~ other:\x01 other:\xc3 @"},
  };
  for (const Case& c : cases) EXPECT_EQ(scan_text(c.input), c.tokens) << c.input;
}

TEST(ModelScanner, LineEndsAndComments) {
  const Case cases[] = {
      {"x = 1\n// note\n\n\ny = 2\n", "name:x '=' int:1 EOL name:y '=' int:2 EOL @"},
      {"x /* inline */ = 1", "name:x '=' int:1 @"},
      {"x /* from here\nto here */\ny", "name:x EOL name:y @"},
      {"x\n/* a */\n// b\n/* c\n*/ y", "name:x EOL name:y @"},
      {"a /* c */ /* d */ b", "name:a name:b @"},
      {"a // x\r\n  \r\n b", "name:a EOL name:b @"},
      {"a\r\n\t b", "name:a EOL name:b @"},
      {"x // stop @ here\ny", "name:x @"},
      {"x /* a *@ b */ y", "name:x name:y @"},
      {"no line end", "name:no name:line name:end @"},
      {"a @ b", "name:a @"},
  };
  for (const Case& c : cases) EXPECT_EQ(scan_text(c.input), c.tokens) << c.input;
}

// A NUL byte is a token of its own, in code and in comments alike, which no grammar rule
// takes; a comment of megabytes of NUL bytes gives its token at the first of them.
TEST(ModelScanner, ANulByteIsATokenOfItsOwn) {
  const std::string nul(1, '\0');
  const std::string many(size_t{4} << 20, '\0');
  const struct {
    std::string text;
    const char* tokens;
  } cases[] = {
      {"x" + nul + "y", "name:x other: name:y"},
      {"x // a" + nul + "b\ny", "name:x other: name:b EOL name:y"},
      {"x /* a" + nul + "*/ y", "name:x other: '*' '/' name:y"},
      {"x \"a" + nul + "b\" y", "name:x other:\" name:a other: name:b other:\" name:y"},
      {"x // " + many, "name:x other:"},
  };
  for (const auto& c : cases) {
    ScanFixture f;
    f.push(c.text);
    std::string out;
    // The last text can give millions of tokens, so at most 12 are read, and the result is
    // compared only as far as the expected text goes.
    for (int i = 0; i < 12; ++i) {
      const std::string t = f.next();
      if (t == "@" || t == "$end") break;
      out += (out.empty() ? "" : " ") + t;
    }
    EXPECT_EQ(out.substr(0, std::strlen(c.tokens)), c.tokens) << c.tokens;
  }
}

TEST(ModelScanner, KeywordFlagAndNameClasses) {
  // With keywords off the matched text becomes a name with its blanks kept, as Time and Units do
  // here, but TRUE still reads as 1.
  EXPECT_EQ(scan_text("Site Value Time  Units TRUE 2", false),
            "name:Site name:Value name:Time  Units int:1 int:2 @");
  ScanFixture f;
  // The return value picks the class: 1 a constant, 2 a global, 0 a plain name. Min stays a
  // keyword even with a classifier set.
  f.scan.classify = [](void*, const char* name) {
    return std::string(name) == "k" ? 1 : std::string(name) == "g" ? 2 : 0;
  };
  f.push("k g other Min");
  EXPECT_EQ(f.tokens(), "const:k global:g name:other MIN @");
}

TEST(ModelScanner, FilesStackAndLongTokens) {
  ScanFixture f;
  f.push("outer1 outer2\n");
  EXPECT_EQ(f.next(), "name:outer1");
  f.push("inner /* open comment");
  EXPECT_EQ(f.tokens(), "name:inner @");  // the end marker ends a file inside a comment too
  // A null file drops the inner one and goes back to the outer file just after outer1, where its
  // reading stopped.
  model_switch_file(f.scan, nullptr);
  EXPECT_EQ(f.tokens(), "name:outer2 EOL @");  // no comment carried over
  model_switch_file(f.scan, nullptr);
  EXPECT_EQ(f.next(), "$end");

  ScanFixture g;
  // The name is cut to 199 characters and still delivered, with one error recorded.
  g.push(std::string(300, 'n'));
  EXPECT_EQ(g.next(), "name:" + std::string(199, 'n'));
  ASSERT_EQ(g.errors.size(), 1u);
  EXPECT_EQ(g.errors[0].rfind("Name longer than 199 characters", 0), 0u);
}

TEST(ModelScanner, HistoryKeepsShortReadsAndServesAsContext) {
  ScanFixture f;
  f.push("Marbo Model\nName: x\nbad");
  while (f.next() != "name:bad") {}
  char context[MODEL_ERROR_TEXT_MAX + 1];
  model_error_context(f.scan, false, context, sizeof context);
  EXPECT_STREQ(context, "Name: x\nbad@");

  // A long file switches the history off: the top file's context is the token's text.
  ScanFixture g;
  g.push(std::string(150, ' ') + "word\n");
  EXPECT_EQ(g.next(), "name:word");
  model_error_context(g.scan, false, context, sizeof context);
  EXPECT_STREQ(context, "word");

  ModelScanner s;
  s.history_length = 0;
  // The two reads are 110 characters together, more than the history holds. Room is made by whole
  // lines, so all 60 characters of the first read go, not just the surplus.
  model_record_input(s, 60, std::string(59, 'a').append("\n").c_str());
  model_record_input(s, 50, std::string(50, 'b').c_str());
  EXPECT_EQ(std::string(s.history), std::string(50, 'b'));  // the whole first line dropped
}

// A custom stream's read callback reports an error with -1; 0 would mean end of file.
ssize_t failing_read(void*, char*, size_t) { return -1; }

TEST(ModelScannerDeathTest, ReadErrorEndsTheProcessWithCode2) {
  // EXPECT_EXIT runs the block in a child process, so the scanner's exit does not end the test
  // run.
  EXPECT_EXIT(
      {
        cookie_io_functions_t io{};
        io.read = failing_read;
        FILE* f = fopencookie(nullptr, "r", io);
        ModelScanner scan;
        model_scanner_init(scan);
        model_switch_file(scan, f);
        ModelTokenValue v{};
        model_yylex(&v, &scan);
      },
      testing::ExitedWithCode(2), "input in flex scanner failed");
}

}  // namespace
