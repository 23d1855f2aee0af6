// The landscape-event parse driver: entry points, results handed to the caller, error formats
// and logs, include files and their limits, base folders, and the parser's stack limit.
#include "lang/lse_driver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "lang/lse_parse_state.h"
#include "tests/lang/lse_parser_fixture.h"
#include "lang/lse_parser.hpp"
#include "runtime/frame.h"
#include "runtime/registry.h"
#include "tests/runtime/log_capture.h"

namespace {

// The stream is a temporary, so the file is flushed and closed when the statement ends and a
// parser can read it at once. Binary mode keeps "\r\n" and NUL bytes exactly as the tests give
// them.
void write_file(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Gives an empty string when the folder cannot be read.
std::string cwd() {
  char buf[1024];
  return getcwd(buf, sizeof buf) ? buf : "";
}

// Holds one event record and one cell-expression record, both zeroed at the start. TearDown frees
// both even in tests that filled neither or have freed them already, so the free functions must
// accept an empty record. A test that parses into event_ again frees it first, as a parse fills
// the record anew, even one that fails.
class LseDriverTest : public LogCaptureTest {
 protected:
  void TearDown() override {
    lse_free_event(&event_);
    ce_free(&ce_);
    LogCaptureTest::TearDown();
  }
  // Writes the text under the given name in the working folder and parses it on a 20 by 30 map.
  // With report 1 errors go to the log; with 0 they are left to lse_error_message.
  int parse_event(const std::string& name, const std::string& text, int report = 1) {
    write_file(name, text);
    return parse_lse_event_file(name.c_str(), &event_, 20, 30, report, 0, nullptr);
  }
  LandscapeEvent event_{};
  CellExpression ce_{};
};

TEST_F(LseDriverTest, EventHeaderGivesDefaultsUnderItsName) {
  struct HeaderCase {
    const char* text;
    const char* name;
    int type;
    int mode;
  };
  // The rows cover blank lines and a comment before the header, text behind the "@" end marker, a
  // "\r\n" line end, and a name cut to its first 39 characters. Such a name is shortened without a
  // message; one of more than 199 characters is an error, as a later test shows.
  const HeaderCase cases[] = {
      {"LSEVENT: fire\n", "fire", LSE_TYPE_EVENT, 0},
      {"\n\n// leading comment\nLSEVENT : fire\n@ text after the end marker is never read (",
       "fire", LSE_TYPE_EVENT, 0},
      {"LSAGENT: herd\r\n", "herd", LSE_TYPE_AGENT, 2},
      {"LSEVENT: a_name_of_more_than_thirty_nine_characters_is_cut\n",
       "a_name_of_more_than_thirty_nine_charact", LSE_TYPE_EVENT, 0},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.text);
    // The checks below read pointers from the record, so a failed parse has to stop the test.
    ASSERT_EQ(parse_event("header.lse", c.text), 1);
    EXPECT_EQ(take_log(), "");
    EXPECT_STREQ(event_.name, c.name);
    EXPECT_EQ(event_.type, c.type);
    EXPECT_EQ(event_.initiation_mode, c.mode);
    // Both modes are expected to be the same number: 0 for an event and 2 for an agent.
    EXPECT_EQ(event_.spread_mode, c.mode);
    ASSERT_NE(event_.registry, nullptr);
    ASSERT_NE(event_.frame, nullptr);
    // The scratch variable must be entry 0 of a new registry, before anything the file defines.
    EXPECT_EQ(registry_find(event_.registry, "_gTMP"), 0);
    EXPECT_EQ(event_.registry->entries[0].varCode, ASSIGN_TMP_CODE);
    // Every property slot points at the event's own registry and frame, so a variable defined once
    // is the same entry in all of them.
    for (const CellExpression& s : event_.slots) {
      EXPECT_EQ(s.registry, event_.registry);
      EXPECT_EQ(s.frame, event_.frame);
    }
    // An agent starts with this option set to 1, an event with 0.
    EXPECT_EQ(event_.options[LSE_NUMBER_OF_CLUSTERS], c.type == LSE_TYPE_AGENT ? 1 : 0);
    lse_free_event(&event_);
  }
}

TEST_F(LseDriverTest, CellExpressionFileWithOwnOrCallersRegistry) {
  // Three spellings of the header, with the text closed by ENDCE, by "}" or simply by the end of
  // the file.
  const char* texts[] = {"CELLEXPR: grow\n= 1\nENDCE", "MACRO: grow\n= (2.5)\n}\n",
                         "CELL EXPRESSION : grow\n\n= 7\n"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    write_file("grow.ce", text);
    // The last argument chooses the registry: 0 makes a new registry and frame for the expression,
    // 1 uses the registry already in the record.
    ASSERT_EQ(parse_cell_expression_file("grow.ce", &ce_, 5, 5, 1, nullptr, 0), 1);
    EXPECT_STREQ(ce_.name, "grow");
    ASSERT_NE(ce_.registry, nullptr);
    EXPECT_NE(ce_.frame, nullptr);
    EXPECT_EQ(registry_find(ce_.registry, "_gTMP"), 0);
    ce_free(&ce_);
  }
  // With the caller's registry nothing is registered and no frame is made.
  write_file("anon.ce", "CELLEXPR\n= 1\n");
  Registry* mine = registry_create(5, 5, 0, 0, 0, 0, 0, 0, 0);
  // With a last argument of 1 the parser takes the registry from the record, so it has to be set
  // before the call.
  ce_init(&ce_, nullptr);
  ce_.registry = mine;
  ASSERT_EQ(parse_cell_expression_file("anon.ce", &ce_, 5, 5, 1, nullptr, 1), 1);
  EXPECT_EQ(ce_.registry, mine);
  EXPECT_EQ(ce_.frame, nullptr);
  // A header without a name leaves the name null, not an empty string.
  EXPECT_EQ(ce_.name, nullptr);
  // Even _gTMP is missing, so a caller who shares a registry has to define the scratch variable
  // itself if it is wanted.
  EXPECT_EQ(mine->numDefinedVars, 0);
  EXPECT_EQ(take_log(), "");
}

// A cell-expression file begins with its header: event and agent files are refused.
TEST_F(LseDriverTest, CellExpressionFileMustBeginWithItsHeader) {
  for (const char* text : {"LSEVENT: e\n", "\n\nLSAGENT: herd\nRETURNTIME = 1\n"}) {
    SCOPED_TRACE(text);
    write_file("event.ce", text);
    EXPECT_EQ(parse_cell_expression_file("event.ce", &ce_, 5, 5, 1, nullptr, 0), -1);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // the message goes on with quoted file text that is not pinned here. The event name in the
    // parentheses is empty because the header was refused before a name was taken.
    EXPECT_EQ(take_log().rfind("Marbo Error : Not a cell-expression file (it must begin with "
                               "\"CELLEXPR:\"): event.ce in landscape event () at or near [",
                               0),
              0u);
    ce_free(&ce_);
  }
}

TEST_F(LseDriverTest, MissingFileStillHandsBackTheDefaultedRecord) {
  // A leftover name is planted so that the empty name checked below proves the record was reset
  // although no file was opened.
  std::snprintf(event_.name, sizeof event_.name, "old");
  EXPECT_EQ(parse_lse_event_file("no_such_file.lse", &event_, 1, 1, 1, 0, nullptr), -1);
  EXPECT_EQ(take_log(),
            "Marbo Error : Cannot open definition file: no_such_file.lse (in module ParseLSE)\n"
            "Check that file: no_such_file.lse exists, and has read access.\n"
            "Embedded files MUST have absolute path names, or reside in working directory!\n");
  EXPECT_EQ(event_.type, LSE_TYPE_EVENT);
  EXPECT_STREQ(event_.name, "");
  // The defaults differ by property: the number of clusters starts as a constant, the patch
  // identity as undefined.
  EXPECT_EQ(event_.slots[LSE_NUMBER_OF_CLUSTERS].main.kind, FUNC_CONSTANT);
  EXPECT_EQ(event_.slots[LSE_PATCH_IDENTITY].main.kind, FUNC_UNDEFINED);
  // A folder is not a file.
  mkdir("a_folder", 0755);
  // The failed parse has filled the record with defaults, which must be released before it is used
  // again.
  lse_free_event(&event_);
  EXPECT_EQ(parse_lse_event_file("a_folder", &event_, 1, 1, 1, 0, nullptr), -1);
  EXPECT_NE(take_log().find("Cannot open definition file: a_folder (in module ParseLSE)"),
            std::string::npos);
}

// Included files that cannot be read as cell expressions fail the parse with a message, and
// none of them is read without end, blocks, or is quoted.
TEST_F(LseDriverTest, IncludedDevicesFoldersAndSelfIncludesFail) {
  mkdir("inc_folder", 0755);
  ::unlink("inc_fifo");
  // A fifo left by an earlier run would make this fail, hence the unlink above. Without the fifo
  // its row would test a missing file instead.
  ASSERT_EQ(mkfifo("inc_fifo", 0600), 0);  // no writer: opening it to read would block
  // The first word of this text is easy to find in a log, which is what the check for quoted
  // content relies on.
  write_file("inc_passwd", "root:x:0:0:root:/root:/bin/bash\n");
  struct Case {
    const char* path;
    const char* message;
  };
  // The folder, the fifo and the devices are turned away on opening. The last two open as ordinary
  // files and fail on their header: self.lse includes itself, but its header is LSEVENT, so the
  // include stops before it can recurse.
  const Case cases[] = {
      {"inc_folder", "Cannot open definition file: inc_folder (in module ParseLSE)"},
      {"inc_fifo", "Cannot open definition file: inc_fifo (in module ParseLSE)"},
      {"/dev/null", "Cannot open definition file: /dev/null (in module ParseLSE)"},
      {"/dev/zero", "Cannot open definition file: /dev/zero (in module ParseLSE)"},
      {"self.lse", "Not a cell-expression file (no CELLEXPR header): self.lse"},
      {"inc_passwd", "Not a cell-expression file (no CELLEXPR header): inc_passwd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    lse_free_event(&event_);
    // The including file has the same name in every row, which is what makes the "self.lse" row an
    // include of itself.
    EXPECT_EQ(parse_event("self.lse", std::string("LSEVENT: e\nINITIALSTATE\nFILE: \"") + c.path +
                                          "\"\nENDIS\n"),
              -1);
    const std::string log = take_log();
    EXPECT_NE(log.find(c.message), std::string::npos) << log;
    // The row for inc_passwd is the one that could break this, as it alone has that text.
    EXPECT_EQ(log.find("root:x"), std::string::npos) << log;
  }
  ::unlink("inc_fifo");
}

// A landscape event file named in a model that is no Marbo file (a system file) is refused
// before it is read: the message names it and quotes nothing of it.
TEST_F(LseDriverTest, FileOfAnotherKindIsNamedNotQuoted) {
  write_file("passwd", "root:x:0:0:root:/root:/bin/bash\n");
  EXPECT_EQ(parse_lse_event_file("passwd", &event_, 1, 1, 1, 0, nullptr), -1);
  const std::string log = take_log();
  EXPECT_NE(log.find("Not a landscape event or cell-expression file (no LSEVENT or CELLEXPR "
                     "header): passwd"),
            std::string::npos)
      << log;
  // The file name "passwd" belongs in the message, so the check looks for a word found only in the
  // content.
  EXPECT_EQ(log.find("root"), std::string::npos) << log;
}

// Comments and blank lines of any length may come before the header, in the event file and
// in the files it includes; a file of another kind behind them is still refused.
TEST_F(LseDriverTest, HeadersAfterLongCommentsAreRecognised) {
  // About 200,000 bytes of comment, far more than a check of just the first few kilobytes would
  // get through.
  std::string lines;
  while (lines.size() < 200000) lines += "// a comment line of the file's preamble\n\n";
  const std::string block = "/*\n" + lines + "*/\n";
  // The include hides its header behind one block comment and the event file behind many line
  // comments, so one parse covers both kinds.
  write_file("long_comments_part.ce", block + "CELLEXPR: part\n= 5\nENDCE\n");
  ASSERT_EQ(
      parse_event("long_comments.lse",
                  lines + "LSEVENT: fire\nINITIALSTATE\nFILE: \"long_comments_part.ce\" ENDIS\n"),
      1)
      << take_log();
  EXPECT_EQ(take_log(), "");
  // The return value alone would not show that the included expression reached its slot.
  EXPECT_NE(event_.slots[LSE_INITIAL_STATE].main.kind, FUNC_UNDEFINED) << "the include was read";
  lse_free_event(&event_);
  write_file("long_comments_other.txt", block + "root:x:0:0:root:/root:/bin/bash\n");
  EXPECT_EQ(parse_lse_event_file("long_comments_other.txt", &event_, 1, 1, 1, 0, nullptr), -1);
  EXPECT_NE(take_log().find("Not a landscape event or cell-expression file"), std::string::npos);
}

// A NUL byte makes a file no text: it is refused where the byte stands, with one line that
// names the file (an include by its own name) and the byte's offset. A comment before the
// header that runs into a hole of a sparse file is refused at the hole as of another kind.
TEST_F(LseDriverTest, ANulByteRefusesTheFileWithOneLine) {
  // Built by count because a "\0" literal converted to a string would end at the NUL and come out
  // empty.
  const std::string nul(1, '\0');
  write_file("nul_part.ce", "CELLEXPR: part\n// " + nul + "\n= 5\nENDCE\n");
  // The text is a std::string since a plain character pointer would lose everything from the NUL
  // on.
  struct NulCase {
    std::string text;
    const char* line;
  };
  // Offsets count from the start of the file that holds the byte. In the first row 14 bytes of
  // header line, 13 of INITIALSTATE and 5 of " = 1 " come before it, giving 32. In the include, 15
  // bytes of header line and 3 of "// " give 18.
  const NulCase cases[] = {
      {"LSEVENT: fire\nINITIALSTATE\n = 1 " + nul + std::string(100000, nul[0]) + "\nENDIS\n",
       "Not a text file (a NUL byte at offset 32): nul.lse"},
      {"LSEVENT: fire\n/* " + nul + " */\n", "Not a text file (a NUL byte at offset 17): nul.lse"},
      {"LSEVENT: fire\nINITIALSTATE\nFILE: \"nul_part.ce\" ENDIS\n",
       "Not a text file (a NUL byte at offset 18): nul_part.ce"},
  };
  for (const NulCase& c : cases) {
    SCOPED_TRACE(c.line);
    lse_free_event(&event_);
    EXPECT_EQ(parse_event("nul.lse", c.text), -1);
    // Full equality shows that the 100,001 NUL bytes of the first row still produce a single line.
    EXPECT_EQ(take_log(), std::string("Marbo Error : ") + c.line + " (in module ParseLSE)\n");
  }
  {
    std::ofstream("hole.lse", std::ios::binary) << "// a comment";
  }
  // Extends the file to 4 GiB without writing data; the added part reads as zero bytes. The 1 must
  // be an off_t before the shift, because 32 places overflow a 32-bit int.
  ASSERT_EQ(::truncate("hole.lse", off_t{1} << 32), 0);
  lse_free_event(&event_);
  // No header has been seen when the hole is reached, so the message is the one for another kind
  // of file and not the one about a NUL byte.
  EXPECT_EQ(parse_lse_event_file("hole.lse", &event_, 1, 1, 1, 0, nullptr), -1);
  EXPECT_EQ(take_log(),
            "Marbo Error : Not a landscape event or cell-expression file (no LSEVENT or CELLEXPR "
            "header): hole.lse (in module ParseLSE)\n");
  ::unlink("hole.lse");
}

TEST_F(LseDriverTest, SyntaxErrorFormatsAndLogs) {
  EXPECT_EQ(parse_event("bad.lse", "LSEVENT: fire\nLAYER\n"), -1);
  // The parse error gives three log lines' worth of information: the message, the file with the
  // offending text, and the text before it. The "@" in the quote is the marker the scanner
  // delivers at the end of a file.
  EXPECT_EQ(take_log(),
            "Marbo Error : parse error in landscape event (fire) at or near "
            "[LSEVENT: fire\nLAYER\n@][LAYER] (in module ParseLSE)\n"
            "File bad.lse contains an error at: [LAYER]\n"
            "Text before error was :\n[LSEVENT: fire\nLAYER\n@]\n");
  EXPECT_STREQ(event_.name, "fire");  // the record is handed back also after a failure
}

TEST_F(LseDriverTest, ErrorsNotReportedOnlyComposeTheMessage) {
  EXPECT_EQ(parse_event("bad.lse", "LSEVENT: fire\nLAYER\n", 0), -1);
  EXPECT_EQ(take_log(), "");
  EXPECT_STREQ(lse_error_message(),
               "Parsing error in landscape event fire (likely cause: keyword or punctuation "
               "expected)");
  lse_free_event(&event_);
  // 250 characters pass the limit of 199, so the name is refused, not cut.
  EXPECT_EQ(parse_event("long.lse", "LSEVENT: " + std::string(250, 'n') + "\n", 0), -1);
  EXPECT_EQ(take_log(), "");
  EXPECT_EQ(std::string(lse_error_message()).rfind("Error in landscape event:", 0), 0u);
  EXPECT_NE(std::string(lse_error_message()).find("Name longer than 199 characters"),
            std::string::npos);
  // The next parse starts afresh.
  lse_free_event(&event_);
  // The message outlives a failed parse, so the next one must clear it even when it succeeds.
  EXPECT_EQ(parse_event("good.lse", "LSEVENT: fire\n", 0), 1);
  EXPECT_STREQ(lse_error_message(), "");
}

TEST_F(LseDriverTest, ParserStackGrowsUpToItsLimit) {
  // 1000 open parentheses must parse, so the parser stack has to grow well past a small starting
  // size.
  const std::string deep = std::string(1000, '(') + "1" + std::string(1000, ')');
  write_file("deep.ce", "CELLEXPR: deep\n= " + deep + "\n");
  EXPECT_EQ(parse_cell_expression_file("deep.ce", &ce_, 1, 1, 1, nullptr, 0), 1);
  EXPECT_EQ(take_log(), "");
  ce_free(&ce_);
  // Twelve times the depth must end in an ordinary parse error instead of exhausting memory or
  // crashing.
  const std::string deeper = std::string(12000, '(') + "1" + std::string(12000, ')');
  write_file("deeper.ce", "CELLEXPR: deep\n= " + deeper + "\n");
  EXPECT_EQ(parse_cell_expression_file("deeper.ce", &ce_, 1, 1, 1, nullptr, 0), -1);
  // "deep" is the name from the header; the file is called deeper.ce.
  EXPECT_EQ(take_log().rfind("Marbo Error : parser stack overflow in landscape event (deep) at "
                             "or near [",
                             0),
            0u);
}

TEST(LsePaths, BaseFolderIsTheFolderOfTheFullPath) {
  const std::string here = cwd();
  struct PathCase {
    const char* path;
    std::string base;
  };
  // A relative path is joined to the working folder, backslashes become slashes, and a leading
  // backslash counts as an absolute path. The base keeps its final slash so that a file name can
  // be appended directly.
  const PathCase cases[] = {
      {"fire.lse", here + "/"},
      {"events\\fire.lse", here + "/events/"},
      {"events/sub\\fire.lse", here + "/events/sub/"},
      {"/data/models/fire.lse", "/data/models/"},
      {"\\data\\fire.lse", "/data/"},
  };
  for (const PathCase& c : cases) {
    char full[LSE_PATH_MAX + 1];
    char base[LSE_PATH_MAX + 1];
    ASSERT_TRUE(lse_full_path(c.path, full, sizeof full)) << c.path;
    lse_base_folder(full, base, sizeof base);
    EXPECT_EQ(std::string(base), c.base) << c.path;
  }
  char full[LSE_PATH_MAX + 1];
  // A path that does not fit is reported as false.
  EXPECT_FALSE(lse_full_path(std::string(300, 'p').c_str(), full, sizeof full));
}

using LseIncludeTest = ParserFixture;

TEST_F(LseIncludeTest, ThreeFilesAtMostAndScanningResumesBelow) {
  mkdir("inc", 0755);
  write_file("outer.lse", "a b");
  write_file("inc/mid.ce", "m");
  write_file("inner.ce", "i");
  ASSERT_EQ(lse_open_file(lp.get(), "outer.lse"), 1);
  // Reading "a" before the includes leaves "b" pending in outer.lse, which later shows that
  // scanning resumes in mid-file.
  EXPECT_EQ(next(), "a");
  ASSERT_EQ(lse_open_file(lp.get(), "inc\\mid.ce"), 1);  // a backslash separates folders
  ASSERT_EQ(lse_open_file(lp.get(), "inner.ce"), 1);
  // Three files are open, so the fourth is refused.
  EXPECT_EQ(lse_open_file(lp.get(), "outer.lse"), -1);
  EXPECT_EQ(take_log(),
            "Marbo Error : Maximum embedded files exceeded while opening file: outer.lse "
            "(in module ParseLSE)\n");
  // The index counts from 0, so 2 means three open files: the refused open has left the stack as
  // it was.
  EXPECT_EQ(lp->file_top, 2);
  EXPECT_EQ(next(), "i");
  // Each file ends with an "@" token. The caller then closes it, and the next token comes from the
  // file below.
  EXPECT_EQ(next(), "@");
  lse_close_file(lp.get());
  EXPECT_EQ(next(), "m");
  EXPECT_EQ(next(), "@");
  lse_close_file(lp.get());
  EXPECT_EQ(next(), "b");
  EXPECT_EQ(next(), "@");
  lse_close_file(lp.get());
  // With the last file closed, the scanner reports the end of input and no further "@".
  EXPECT_EQ(next(), "<end>");
  EXPECT_EQ(lse_close_file(lp.get()), 1);  // nothing open: nothing to do

  // 200 characters plus ".ce" make 203, over the limit of 199.
  EXPECT_EQ(lse_open_file(lp.get(), (std::string(200, 'x') + ".ce").c_str()), -1);
  EXPECT_NE(take_log().find("File name too long (at most 199 characters)"), std::string::npos);
}

}  // namespace
