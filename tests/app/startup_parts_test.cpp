// The pieces of start-up that depend on no process state: the executable's folder, the
// folder of the log, the command line, the search candidates and the recent-file list.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/app_paths.h"
#include "app/command_line.h"
#include "app/marbo_app.h"
#include "app/recent_files.h"
#include "app/startup.h"
#include "tests/app/app_test_util.h"

namespace {

TEST(AppPaths, ExecutableFolder) {
  struct Case {
    const char* link;
    const char* argv0;
    const char* expected;
  } cases[] = {
      {"/t/a/marbo", "whatever", "/t/a/"},
      {"/t/my dir/marbo", "x", "/t/my dir/"},  // blanks are kept
      {"", "marbo", "/w/"},                    // the link unreadable: argv[0] made absolute
      {"", "bin/marbo", "/w/bin/"},
      {"", "/opt/m/marbo", "/opt/m/"},
      {"relative/marbo", "../b/marbo", "/w/../b/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(app_exe_folder(c.link, c.argv0, "/w"), c.expected);
  }
}

std::set<std::string> g_writable;
bool fake_writable(const std::string& folder) { return g_writable.count(folder) != 0; }

TEST(AppPaths, WorkFolderFallsBackWithOneWarning) {
  struct Case {
    std::set<std::string> writable;
    const char* override_dir;
    const char* xdg;
    const char* expected;
    bool warns;
  } cases[] = {
      {{"/exe/", "/w/"}, nullptr, nullptr, "/exe/", false},
      {{"/exe/", "/logs/"}, "/logs", nullptr, "/logs/", false},
      {{"/exe/", "/logs/"}, "", nullptr, "/exe/", false},
      {{"/w/"}, nullptr, nullptr, "/w/", true},
      {{"/w/"}, "/ro", nullptr, "/w/", true},
      {{"/state/"}, nullptr, "/state", "/state/", true},
      {{"/tmp/"}, nullptr, nullptr, "/tmp/", true},
      {{"/tmp/"}, nullptr, "", "/tmp/", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    g_writable = c.writable;
    std::string warning;
    EXPECT_EQ(app_work_folder("/exe/", c.override_dir, "/w", c.xdg, fake_writable, warning),
              c.expected);
    EXPECT_EQ(!warning.empty(), c.warns) << warning;
    EXPECT_EQ(warning.find('\n'), std::string::npos);
    if (c.warns) {
      EXPECT_NE(warning.find(c.expected), std::string::npos) << warning;
    }
  }
}

TEST(CommandLineTest, FileFlagsAndOptions) {
  struct Case {
    std::vector<std::string> args;
    const char* file;
    bool print;
    bool help;
    bool version;
    size_t unknown;
    size_t extra;       // arguments after the file
    const char* refusal;  // the refusal's line, "" when the command line is accepted
  } cases[] = {
      {{}, "", false, false, false, 0, 0, ""},
      {{"run.scn"}, "run.scn", false, false, false, 0, 0, ""},
      {{"-p", "run.scn"}, "run.scn", true, false, false, 0, 0, ""},
      {{"run.scn", "-p"}, "run.scn", true, false, false, 0, 0, ""},
      {{"-p"}, "", true, false, false, 0, 0, "marbo: -p needs a scenario file\n"},
      {{"-p", "--help"}, "", true, true, false, 0, 0, ""},
      {{"/abs/run.scn", "second"}, "/abs/run.scn", false, false, false, 0, 1,
       "marbo: unexpected argument second after /abs/run.scn\n"},
      {{"-x", "f"}, "f", false, false, false, 1, 0, "marbo: unknown option -x\n"},
      {{"-p", "-x"}, "", true, false, false, 1, 0, "marbo: unknown option -x\n"},
      {{"--help"}, "", false, true, false, 0, 0, ""},
      {{"-h", "--version"}, "", false, true, true, 0, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const CommandLine cl = parse_command_line(c.args);
    EXPECT_EQ(cl.file, c.file);
    EXPECT_EQ(cl.print, c.print);
    EXPECT_EQ(cl.help, c.help);
    EXPECT_EQ(cl.version, c.version);
    EXPECT_EQ(cl.unknown.size(), c.unknown);
    EXPECT_EQ(cl.extra.size(), c.extra);
    // Only a clean command line is accepted; the refusal says why on one line, then the usage.
    std::FILE* err = std::tmpfile();
    ASSERT_NE(err, nullptr);
    EXPECT_EQ(command_line_refusal(cl, err), *c.refusal ? 2 : 0);
    std::rewind(err);
    std::string text;
    for (int ch; (ch = std::fgetc(err)) != EOF;) text.push_back(static_cast<char>(ch));
    std::fclose(err);
    EXPECT_EQ(text, *c.refusal ? c.refusal + std::string(command_line_usage()) : "");
  }
}

TEST(LogFile, LockedForTheProcessAndNeverTakenOver) {
  app_test::TempFolder dir;
  const std::string folder = dir.path() + "/";
  std::string path, note;
  // An earlier run's log is emptied once this run holds it.
  app_test::write_file(dir / "marbo.log", "old run\n");
  std::FILE* first = app_open_log(folder, &path, &note);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(path, dir / "marbo.log");
  EXPECT_EQ(note, "");
  EXPECT_EQ(app_test::read_file(dir / "marbo.log"), "");
  std::fputs("first\n", first);
  std::fflush(first);
  // Held: the next log lies beside it under the process id, and the held one is untouched.
  std::FILE* second = app_open_log(folder, &path, &note);
  ASSERT_NE(second, nullptr);
  const std::string own = dir / ("marbo-" + std::to_string(getpid()) + ".log");
  EXPECT_EQ(path, own);
  EXPECT_EQ(note, "marbo: " + dir / "marbo.log" +
                      " is in use by another running instance; this run logs to " + own);
  EXPECT_EQ(app_test::read_file(dir / "marbo.log"), "first\n");
  // Both held: no third log.
  EXPECT_EQ(app_open_log(folder, &path, &note), nullptr);
  EXPECT_EQ(path, "");
  std::fclose(second);
  std::fclose(first);

  // What is not a plain file is refused at once: a link, a folder, a pipe nobody reads.
  struct Case {
    const char* what;
    void (*make)(const std::string& log);
  } cases[] = {
      {"symbolic link", [](const std::string& log) { (void)symlink("/tmp/elsewhere", log.c_str()); }},
      {"folder", [](const std::string& log) { std::filesystem::create_directory(log); }},
      {"pipe", [](const std::string& log) { (void)mkfifo(log.c_str(), 0600); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    app_test::TempFolder other;
    c.make(other / "marbo.log");
    EXPECT_EQ(app_open_log(other.path() + "/", &path, &note), nullptr);
    EXPECT_EQ(note, "Cannot open log file marbo.log!");
    EXPECT_FALSE(std::filesystem::exists("/tmp/elsewhere"));
  }
}

TEST(SearchPath, CandidatesInOrder) {
  const std::vector<std::string> expected = {"x",      "x.ce", "A/x",   "A/x.ce", "B/x",
                                             "B/x.ce", "/x",   "/x.ce", "C\\x",   "C\\x.ce"};
  EXPECT_EQ(app_search_candidates("A;B/;;C\\", "x"), expected);
  EXPECT_EQ(app_search_candidates("", "x"), (std::vector<std::string>{"x", "x.ce"}));
  EXPECT_EQ(app_search_candidates("A;", "x"),
            (std::vector<std::string>{"x", "x.ce", "A/x", "A/x.ce"}));
}

TEST(SearchPath, FirstCandidateThatOpensAsAFile) {
  app_test::TempFolder dir;
  CMarboApp app;
  app.m_strSearchPath = dir / "a" + ";" + dir / "b/";
  std::filesystem::create_directories(dir / "a/cfg");  // a folder is skipped
  std::filesystem::create_directories(dir / "b");
  app_test::write_file(dir / "b/cfg", "");
  app_test::write_file(dir / "a/other.ce", "");
  std::string found;
  EXPECT_EQ(app.FindFileOnSearchPath("cfg", found), 1);
  EXPECT_EQ(found, dir / "b/cfg");
  EXPECT_EQ(app.FindFileOnSearchPath("other", found), 1);
  EXPECT_EQ(found, dir / "a/other.ce");
  app_test::write_file(dir / "b/local", "");
  EXPECT_EQ(app.FindFileOnSearchPath(dir / "b/local", found), 1);  // the name itself first
  EXPECT_EQ(found, dir / "b/local");
  EXPECT_EQ(app.FindFileOnSearchPath("missing", found), 0);
  EXPECT_EQ(found, "missing");
  EXPECT_EQ(app.FindFileOnSearchPath("", found), 0);
}

TEST(RecentFilesTest, MostRecentFirstAtMostTwelve) {
  RecentFiles recent;
  for (int i = 0; i < 14; ++i) recent.add("f" + std::to_string(i));
  recent.add("f5");
  recent.add("");
  ASSERT_EQ(recent.entries().size(), 12u);
  // Entries are full paths, whatever the working folder is when the list is read.
  const std::string folder = std::filesystem::current_path().string() + "/";
  EXPECT_EQ(recent.entries()[0], folder + "f5");
  EXPECT_EQ(recent.entries()[1], folder + "f13");
  EXPECT_EQ(recent.entries()[11], folder + "f2");  // f0 and f1 fell off; f5 appears once
  EXPECT_EQ(std::count(recent.entries().begin(), recent.entries().end(), folder + "f5"), 1);
  recent.add("sub/../f13");  // the same file by another spelling
  EXPECT_EQ(recent.entries()[0], folder + "f13");
  EXPECT_EQ(recent.entries().size(), 12u);
}

}  // namespace
