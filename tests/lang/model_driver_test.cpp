// The model-file parse driver: the top file and sub-files, the file-name rule, the error
// formats and the log lines of a failed parse, hostile files, the work-buffer limits, and
// reading through CLandscapeModel::ReadModel.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "lang/model_parse_state.h"
#include "lang/model_parser.hpp"
#include "tests/lang/model_file_fixture.h"

namespace {

// Tests that need several files in one folder, or a file given by its full path; the fixture's own
// parse() writes and reads a single file by a relative name.
class ModelDriverTest : public ModelFileTest {
 protected:
  // A folder of this test's own, as a full path ending with a slash.
  std::string folder() {
    char cwd[4096];
    // unique() puts the suite and test name into the folder name, so tests running side by side
    // keep apart. A folder left by an earlier run makes mkdir fail, and write_file then overwrites
    // the files in it.
    const std::string dir = std::string(getcwd(cwd, sizeof cwd)) + "/" + unique("dir") + "/";
    ::mkdir(dir.c_str(), 0700);
    return dir;
  }
  int parse_path(const std::string& path, int report = 1) {
    return ParseModel(path.c_str(), nullptr, MODEL_TYPE_SIMULATION, &model, report, 0,
                      vars.empty() ? nullptr : &vars, 1, nullptr, 0);
  }
};

TEST_F(ModelDriverTest, SubFilesResolveAgainstTheTopFilesFolder) {
  const std::string dir = folder();
  ::mkdir((dir + "inner").c_str(), 0700);
  // The top file names one sub-file with a backslash and the other with a leading "./", while both
  // are created with forward slashes; the parse succeeds only if both spellings reach them.
  write_file(dir + "top.mrb",
             "Marbo Model\nName: first\nSUBMODEL: inner\\one.mrb\nSub-Model: ./end.mrb\n");
  // A sub-file's relative names resolve against the top file's folder too.
  write_file(dir + "inner/one.mrb", "\n\nSUBMODEL: two.mrb\n");
  // This file exists in the top folder alone, so looking for it beside inner/one.mrb would fail
  // the parse.
  write_file(dir + "two.mrb", "// statements only\n");
  // The @ ends the file; were the last line read, its ! would be refused as an invalid token.
  write_file(dir + "end.mrb", "\n@\n!!! not read\n");
  EXPECT_EQ(parse_path(dir + "top.mrb"), 1) << take_log();
  EXPECT_EQ(model.m_strName, "first");
  EXPECT_EQ(take_log(), "");

  // An invalid character in a sub-file names that file.
  write_file(dir + "bad.mrb", "?\n");
  write_file(dir + "top2.mrb", "Marbo Model\nSUBMODEL: \"$d$/bad.mrb\"\n");
  // The final slash is cut off because the model text has its own after $d$.
  vars = {{"d", dir.substr(0, dir.size() - 1)}};  // the string holds a full path
  EXPECT_EQ(parse_path(dir + "top2.mrb"), -1);
  const std::string log = take_log();
  // Both files are short: the input history of both is the context.
  EXPECT_NE(log.find("Marbo Error : Invalid token '?' found in model file at or near "
                     "[SUBMODEL: \"$d$/bad.mrb\"\n@?\n@][?] in file " +
                     dir + "bad.mrb\n"),
            std::string::npos)
      << log;
  // Not reported: the composed message names the sub-file.
  EXPECT_EQ(parse_path(dir + "top2.mrb", 0), -1);
  EXPECT_EQ(take_log(), "");
  EXPECT_EQ(std::string(model_error_message()),
            "Error in file " + dir + "bad.mrb:\r\nInvalid token '?' found\r\n");
}

TEST_F(ModelDriverTest, RewindStartsTheCurrentFileAgain) {
  const std::string path = unique("table.txt");
  write_file(path, "head line\n1 2\n");
  ModelParser mp;
  ASSERT_EQ(model_scanner_init(mp.scan), 1);
  ASSERT_EQ(model_open_file(&mp, path.c_str()), 1);
  // Gives an integer by its value and any other token by its text, so a line feed shows up as
  // "\n".
  auto next = [&] {
    ModelTokenValue v{};
    const int t = model_yylex(&v, &mp.scan);
    return t == MODEL_T_INTEGER ? std::to_string(v.integer)
                                : std::string(model_token_text(mp.scan));
  };
  EXPECT_EQ(next(), "head");
  EXPECT_EQ(next(), "line");
  EXPECT_EQ(next(), "\n");
  EXPECT_EQ(next(), "1");
  // The scanner has already read past this point, so a rewind has to drop its buffered text as
  // well as move the file.
  model_rewind_file(&mp, 0);
  EXPECT_EQ(next(), "head");
  model_rewind_file(&mp, 1);  // the first line skipped, its line feed with it
  EXPECT_EQ(next(), "1");
  EXPECT_EQ(next(), "2");
  model_close_file(&mp);
  EXPECT_EQ(mp.file_top, -1);
  EXPECT_EQ(model_rewind_file(&mp, 0), 1);  // no file: nothing to do
  model_scanner_destroy(mp.scan);
}

TEST_F(ModelDriverTest, FilesThatCannotBeReadOrNestTooDeep) {
  const std::string dir = folder();
  // a, b and c can be open together; d would be the fourth open file and is refused although it
  // exists.
  write_file(dir + "a.mrb", "Marbo Model\nSUBMODEL: b.mrb\n");
  write_file(dir + "b.mrb", "SUBMODEL: c.mrb\n");
  write_file(dir + "c.mrb", "SUBMODEL: d.mrb\n");
  write_file(dir + "d.mrb", "\n");
  // A file that includes itself ends at the same limit: top and two openings of self fill the
  // three places, and the third opening of self fails.
  write_file(dir + "self.mrb", "SUBMODEL: self.mrb\n");
  write_file(dir + "top.mrb", "Marbo Model\nSUBMODEL: self.mrb\n");
  write_file(dir + "missing.mrb", "Marbo Model\nSUBMODEL: none.mrb\n");
  struct Case {
    std::string file;
    std::string error;
  } cases[] = {
      {"a.mrb", "Maximum embedded files exceeded while opening file: " + dir + "d.mrb"},
      {"top.mrb", "Maximum embedded files exceeded while opening file: " + dir + "self.mrb"},
      {"missing.mrb", "Cannot open definition file: " + dir + "none.mrb"},
      {"absent.mrb", "Cannot open definition file: " + dir + "absent.mrb"},
      {"", "Cannot open definition file: " + dir},  // a folder is not a file
  };
  // The last case opens the folder itself. On Linux fopen can open a directory for reading and
  // only the read fails, which the scanner treats as fatal, so the driver has to refuse it before
  // scanning.
  for (const Case& c : cases) {
    EXPECT_EQ(parse_path(dir + c.file), -1) << c.file;
    EXPECT_EQ(first_error(), c.error) << c.file;
  }
  EXPECT_EQ(parse_path(dir + "missing.mrb"), -1);
  const std::string log = take_log();
  EXPECT_NE(log.find("Could not open model sub-file: " + dir + "none.mrb"), std::string::npos);
  EXPECT_NE(log.find("Check that file: " + dir +
                     "none.mrb exists, and has read access.\n"
                     "Embedded files MUST have absolute path names, or reside in working "
                     "directory!\n"),
            std::string::npos);
}

TEST_F(ModelDriverTest, FileNameRule) {
  ModelParser mp;
  std::snprintf(mp.base_folder, sizeof mp.base_folder, "/base/");
  // A colon past the first character marks a full name, as in C:\data or d/x:y, while a leading
  // colon does not. A leading slash or backslash also keeps the name as it is; a leading "./" or
  // ".\" is dropped before the base folder goes in front.
  struct Case {
    const char* name;
    const char* resolved;
  } cases[] = {
      {"C:\\data\\run.txt", "C:\\data\\run.txt"},
      {"/abs/x.mrb", "/abs/x.mrb"},
      {"\\abs\\x.mrb", "\\abs\\x.mrb"},
      {"./sub.mrb", "/base/sub.mrb"},
      {".\\sub.mrb", "/base/sub.mrb"},
      {"sub.mrb", "/base/sub.mrb"},
      {"d/x:y", "d/x:y"},
      {":x", "/base/:x"},
  };
  for (const Case& c : cases) {
    char out[MODEL_PATH_MAX + 1];
    EXPECT_EQ(model_resolve_file_name(&mp, c.name, out, sizeof out), 1) << c.name;
    EXPECT_STREQ(out, c.resolved) << c.name;
  }
}

TEST_F(ModelDriverTest, FailedParseLogsTheFileTokenAndContext) {
  // The name rule takes one word, so x is accepted and y is the token at fault. The context runs
  // on past y to the end marker because the history holds text as it was read in, not token by
  // token.
  EXPECT_EQ(parse("Marbo Model\nName: x y\n"), -1);
  const std::string path = unique("model.mrb");
  EXPECT_EQ(take_log(),
            "Marbo Error : parse error in model file at or near [Name: x y\n@][y]\n"
            "File " +
                path +
                " contains an error at: [y]\n"
                "Text before error was :\n[Name: x y\n@]\n");
  // With errors not reported nothing reaches the log; the message is composed instead.
  EXPECT_EQ(parse("Marbo Model\nName: x y\n", MODEL_TYPE_SIMULATION, 0, 0), -1);
  EXPECT_EQ(take_log(), "");
  EXPECT_STREQ(model_error_message(), "Error in model file:\r\nparse error\r\n");
  // The failed parse just before left a message, so the empty text afterwards shows that a new
  // parse clears it.
  EXPECT_EQ(parse("Marbo Model\nName: x\n", MODEL_TYPE_SIMULATION, 0, 0), 1);
  EXPECT_STREQ(model_error_message(), "");
}

TEST_F(ModelDriverTest, HostileFilesGiveClearErrors) {
  // The text is a std::string because one case holds zero bytes. Its length 16 is 12 characters of
  // header line, the three bytes written out and the literal's own closing zero. The first zero
  // byte is the token refused, and it prints as nothing between the quotes.
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"Marbo Model\nModel Height: (3 +", "parse error"},
      {std::string("Marbo Model\n\0\x01\xff", 16), "Invalid token '' found"},
      {"Marbo Model\nModel Height: " + std::string(12000, '(') + "1\n", "parser stack overflow"},
      {"Marbo Model\nName: " + std::string(10 << 20, 'x') + "\n",
       "Name longer than 199 characters: xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx..."},
      {"Marbo Model\nSUBMODEL: " + std::string(300, 'p') + "\n",
       "Name longer than 199 characters: pppppppppppppppppppppppppppppppppppppppp..."},
      {"Marbo Model\nSUBMODEL: a/\n", "parse error"},
      {"Marbo Model\nSUBMODEL: \"$x\"\n",
       "ERROR: Illegal string var specification: need to enclose between two dollar signs"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.text), -1) << c.text.substr(0, 40);
    EXPECT_EQ(first_error(), c.error) << c.text.substr(0, 40);
  }
}

TEST_F(ModelDriverTest, WorkBufferLimits) {
  ModelParser mp;
  mp.report_errors = true;
  ASSERT_EQ(model_alloc_buffers(&mp), 1);
  for (int i = 0; i < MODEL_MAX_LIST; ++i) ASSERT_EQ(model_list_add(&mp, i), 1);
  // The list holds 100000 items; the message counts the refused one as well, hence 100001.
  EXPECT_EQ(model_list_add(&mp, 1.0), -1);
  EXPECT_EQ(first_error(), "Too many items '100001' in list");
  model_list_clear(&mp);
  EXPECT_EQ(model_list_add(&mp, 1.0), 1);
  for (int i = 0; i < MODEL_MAX_NAMES; ++i) ASSERT_EQ(model_tuple_add(&mp, "n"), 1);
  EXPECT_EQ(model_tuple_add(&mp, "n"), -1);
  EXPECT_EQ(first_error(), "Too many items '100001' in var name list");
  model_tuple_clear(&mp);
  EXPECT_EQ(model_tuple_add(&mp, std::string(81, 'a').c_str()), -1);
  EXPECT_EQ(model_tuple_add(&mp, std::string(80, 'a').c_str()), 1);
  model_free_buffers(&mp);
  EXPECT_EQ(model_derived_name("Veg", 2), "$Veg$2");
}

TEST_F(ModelDriverTest, ReadModelParsesTheModelFile) {
  // ReadModel reaches the parser through an installed reader; the test removes it at the end so
  // that later tests in the process start without one.
  model_reader_install();
  write_file(unique("r.mrb"), "Marbo Model\nName: read\n");
  model.m_strModelFile = unique("r.mrb");
  model.m_nModelType = MODEL_TYPE_SIMULATION;
  model.m_stringVarMap = {{"old", "gone"}};
  EXPECT_EQ(model.ReadModel(1, "", 0, nullptr), 1);
  EXPECT_EQ(model.m_strName, "read");
  EXPECT_TRUE(model.m_stringVarMap.empty());
  model.m_strModelFile = unique("nothing.mrb");
  EXPECT_EQ(model.ReadModel(1, nullptr, 0, nullptr), -1);
  set_model_file_reader(nullptr);
}

}  // namespace
