// The marbo executable in a subprocess, in a folder of each test's own, without a display.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/app_test_util.h"
#include "tests/app/subprocess.h"

namespace {

using app_test::exists;
using app_test::Outcome;
using app_test::read_file;
using app_test::run_program;
using app_test::write_file;

const std::string kMarbo = MARBO_EXE;
// An interactive start without a display (the tests run the program without one).
const std::string kDesktopLine =
    "marbo: the desktop needs a display (DISPLAY is not set); "
    "run a scenario script in batch mode with marbo -p FILE\n";

// The log moves to the test's folder through MARBO_LOG_DIR.
class ProcessTest : public ::testing::Test {
 protected:
  Outcome marbo(const std::vector<std::string>& args, std::map<std::string, std::string> env = {}) {
    env.emplace("MARBO_LOG_DIR", dir.path());
    return run_program(kMarbo, args, dir.path(), env);
  }
  // The log without its first line, which names the random seed.
  std::string log() const { return app_test::without_seed_line(read_file(dir / "marbo.log")); }
  app_test::TempFolder dir;
};

TEST_F(ProcessTest, MissingFileInBatchMode) {
  write_file(dir / "marbo.log", "an old log\n");
  const Outcome r = marbo({"-p", "/nonexistent"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(log(), "\nERROR opening file /nonexistent: No such file or directory\n");
  EXPECT_EQ(r.err, "marbo: cannot open /nonexistent: No such file or directory\n");
  // A folder and a FIFO (no writer: a blocking open would wait for ever) are named with why.
  std::filesystem::create_directory(dir / "folder");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const auto& [file, reason] :
       {std::pair{"folder", "it is a folder"}, {"fifo", "it is a FIFO"}}) {
    const Outcome o = marbo({"-p", file});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(log(), std::string("\nERROR opening file ") + file + ": " + reason + "\n");
    EXPECT_EQ(o.err, std::string("marbo: cannot open ") + file + ": " + reason + "\n");
  }
}

TEST_F(ProcessTest, BatchOrInteractiveDecision) {
  // A batch run of a missing file exits 1 with its log line; an interactive start says so on
  // the standard error stream and exits 2.
  struct Case {
    const char* config;  // null: no marbo.cfg
    std::vector<std::string> args;
    bool batch;
  } cases[] = {
      {"Marbo Config\nInterface 0\n", {}, false},
      {"Marbo Config\nInterface 1\n", {"-p", "missing.scn"}, true},
      {"Marbo Config\nInterface 0\n", {"missing.scn"}, true},
      {nullptr, {"missing.scn"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + (c.config ? " with Interface" : ""));
    std::filesystem::remove(dir / "marbo.cfg");
    if (c.config) write_file(dir / "marbo.cfg", c.config);
    const Outcome r = marbo(c.args);
    if (c.batch) {
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(log(), "\nERROR opening file missing.scn: No such file or directory\n");
    } else {
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.err, kDesktopLine);
      EXPECT_EQ(log(), "");
    }
  }
  // -p with no file is a mistyped command line, whatever the configuration says.
  const Outcome r = marbo({"-p"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err.substr(0, r.err.find('\n') + 1), "marbo: -p needs a scenario file\n");
  EXPECT_NE(r.err.find("Usage: marbo [-p] [FILE]\n"), std::string::npos) << r.err;
}

// A socket on the abstract name the X server of display n would listen on, or -1 when that
// display has a server (its name is taken or its socket file exists).
int bind_x_display(int n) {
  const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
  if (exists(name)) return -1;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address = {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
  if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&address), length) == 0) return fd;
  if (fd >= 0) close(fd);
  return -1;
}

// A stand-in X server on display n (fd from bind_x_display, listening) for one client: it
// gives the connection set-up's reply and keeps the connection until the client closes it.
// Taken: the display stops listening once it has accepted (as a proxy that passes only the
// first connection) and the reply accepts; refused: the reply refuses, with the reason.
void serve_one_x_client(int fd, bool taken, const std::string& reason) {
  const int client = accept(fd, nullptr, nullptr);
  if (taken) close(fd);
  if (client < 0) return;
  char request[12];
  if (recv(client, request, sizeof request, MSG_WAITALL) == sizeof request) {
    std::string reply;
    auto put16 = [&reply](uint16_t v) { reply.append({char(v & 0xFF), char(v >> 8)}); };
    if (taken) {
      // The fixed part: no vendor, pixmap formats or screens.
      std::string body(32, '\0');
      body[22] = body[23] = char(0xFF);  // maximum request length
      body[30] = 8;                      // min keycode
      body[31] = char(0xFF);             // max keycode
      reply = {1, 0};
      put16(11);
      put16(0);
      put16(static_cast<uint16_t>(body.size() / 4));
      reply += body;
    } else {
      std::string padded = reason;
      padded.resize((reason.size() + 3) / 4 * 4, '\0');
      reply = {0, static_cast<char>(reason.size())};
      put16(11);
      put16(0);
      put16(static_cast<uint16_t>(padded.size() / 4));
      reply += padded;
    }
    if (send(client, reply.data(), reply.size(), MSG_NOSIGNAL) == ssize_t(reply.size())) {
      char ignored[256];
      while (recv(client, ignored, sizeof ignored, 0) > 0) {
      }
    }
  }
  close(client);
}

// A display that cannot take the desktop is named on one line before or as the desktop
// starts: status 2, no abort. With no server, with one that takes the connection and never
// replies, and with one that takes the first connection and then not Qt's own (a proxy that
// passes only the first), it "does not answer"; a server that refuses the client is named as
// refusing it, with its reason. So too a missing display when the X platform is asked for.
TEST_F(ProcessTest, ADisplayThatCannotTakeTheDesktopIsNamed) {
  enum Server { none, silent, first_only, refusing };
  const std::string reason = "Authorization required, but no authorization protocol specified\n";
  for (const Server server : {none, silent, first_only, refusing}) {
    SCOPED_TRACE(server);
    int n = 600;
    int fd = -1;
    while (n < 1000 && (fd = bind_x_display(n)) < 0) ++n;
    ASSERT_GE(fd, 0) << "no free display number";
    if (server == none) close(fd);
    else ASSERT_EQ(listen(fd, 4), 0);
    std::thread serving;
    if (server == first_only || server == refusing)
      serving = std::thread(serve_one_x_client, fd, server == first_only, reason);
    const std::string display = ":" + std::to_string(n);
    const Outcome r =
        run_program(kMarbo, {}, dir.path(), {{"MARBO_LOG_DIR", dir.path()}, {"DISPLAY", display}},
                    120);
    if (serving.joinable()) serving.join();
    if (server == silent || server == refusing) close(fd);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 2);
    const std::string said =
        server == refusing
            ? "refuses the connection: Authorization required, but no authorization protocol "
              "specified"
            : "does not answer";
    EXPECT_EQ(r.err, "marbo: the desktop needs a display (DISPLAY " + display + " " + said +
                         "); run a scenario script in batch mode with marbo -p FILE\n");
    EXPECT_EQ(log(), "");
  }
  const Outcome r = marbo({}, {{"QT_QPA_PLATFORM", "xcb"}});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, kDesktopLine);
}

TEST_F(ProcessTest, ScenarioScriptIsParsed) {
  write_file(dir / "run.scn", "Scenario Information\nDIMENSIONS 10 10\n");
  const Outcome r = marbo({"-p", "run.scn"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      log().rfind("Marbo Error : parse error in file: " + (dir / "run.scn") + " at or near [", 0),
      0u)
      << log();
}

TEST_F(ProcessTest, BatchRasterOpensAndABadOneFails) {
  write_file(dir / "a.asc", "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n7\n");
  EXPECT_EQ(marbo({"-p", "a.asc"}).status, 0);
  write_file(dir / "empty.asc", "");
  EXPECT_EQ(marbo({"-p", "empty.asc"}).status, 1);
  EXPECT_NE(log().find("\nERROR opening file"), std::string::npos);
}

TEST_F(ProcessTest, ConfigurationSyntaxErrorLogLines) {
  // The file sets batch mode before its error; the error is logged and start-up goes on.
  write_file(dir / "marbo.cfg", "Marbo Config\nInterface 0\nDefault Open File Type:All\n");
  const Outcome r = marbo({"missing.scn"});
  EXPECT_EQ(r.status, 1);
  const std::string context = "Marbo Config\nInterface 0\nDefault Open File Type:All\n@";
  EXPECT_EQ(log(), "Marbo Error : parse error in file: marbo.cfg at or near [" + context +
                       "][Type:All]\n"
                       "File marbo.cfg contains an error at: [Type:All]\n"
                       "Text before error was :\n[" +
                       context +
                       "]\n"
                       "Marbo Error : Error reading config file\n"
                       "\nERROR opening file missing.scn: No such file or directory\n");
  EXPECT_EQ(r.err,
            "marbo: parse error in file: marbo.cfg at or near [Marbo Config Interface 0 Default "
            "Open File Type:All @][Type:All]\n"
            "marbo: Error reading config file\n"
            "marbo: cannot open missing.scn: No such file or directory\n");
}

TEST_F(ProcessTest, ConfigurationLookupOrder) {
  // The working folder, then the search path, then the executable's folder; each name also
  // with ".ce". The program is copied so that its folder is the test's own.
  std::filesystem::create_directories(dir / "bin");
  std::filesystem::create_directories(dir / "path");
  std::filesystem::create_directories(dir / "work");
  const std::string program = dir / "bin/marbo";
  std::filesystem::copy_file(kMarbo, program);
  const std::string batch = "Marbo Config\nInterface 0\n";
  const std::string interactive = "Marbo Config\nInterface 1\n";
  const std::map<std::string, std::string> env = {{"MARBOPath", dir / "none;" + dir / "path"}};

  write_file(dir / "bin/marbo.cfg", batch);
  EXPECT_EQ(run_program(program, {"f"}, dir / "work", env).status, 1);
  // With no MARBO_LOG_DIR the log lies beside the program.
  EXPECT_EQ(app_test::without_seed_line(read_file(dir / "bin/marbo.log")),
            "\nERROR opening file f: No such file or directory\n");
  EXPECT_FALSE(exists(dir / "work/marbo.log"));

  write_file(dir / "path/marbo.cfg.ce", interactive);
  EXPECT_EQ(run_program(program, {"f"}, dir / "work", env).status, 2);
  write_file(dir / "work/marbo.cfg", batch);
  EXPECT_EQ(run_program(program, {"f"}, dir / "work", env).status, 1);
}

TEST_F(ProcessTest, LogFolderFallbacks) {
  // A log folder that cannot be written: the working folder, with one warning line.
  Outcome r = marbo({"-p", "missing"}, {{"MARBO_LOG_DIR", dir / "no/such/folder"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(log(), "\nERROR opening file missing: No such file or directory\n");
  EXPECT_EQ(r.err, "marbo: cannot write in " + dir / "no/such/folder/" +
                       "; marbo.log and _marboTmp.ce go to " + dir.path() +
                       "/\nmarbo: cannot open missing: No such file or directory\n");
  // A log that cannot be opened: one line, and the program goes on.
  std::filesystem::remove(dir / "marbo.log");
  std::filesystem::create_directories(dir / "marbo.log");
  r = marbo({});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "Cannot open log file marbo.log!\n" + kDesktopLine);
}

// Every reader refuses a FIFO with no writer (it would block for ever) and an include of
// another kind (its text is not quoted); the run ends.
TEST_F(ProcessTest, FifosAndForeignIncludesAreRefusedWithoutWaiting) {
  const std::string fire = read_file(std::string(MARBO_SOURCE_DIR) + "/examples/firedemo/fire.lse");
  const std::string model =
      read_file(std::string(MARBO_SOURCE_DIR) + "/examples/firedemo/firedemo.mrb");
  ASSERT_NE(model.find("fire.lse"), std::string::npos);
  auto replaced = [](std::string text, const std::string& what, const std::string& by) {
    const size_t at = text.find(what);
    return at == std::string::npos ? text : text.replace(at, what.size(), by);
  };
  struct Case {
    const char* what;
    std::string script;     // run.scn (empty: the FIFO is the script)
    std::string fifo;       // the name the FIFO has
    std::string refusal;    // in the log
  };
  const Case cases[] = {
      {"script", "", "run.scn", "ERROR opening file"},
      {"sub-scenario", "Marbo Scenario\nSCENARIO: \"sub.scn\"\n", "sub.scn",
       "Cannot open definition file: sub.scn"},
      {"model file", "Marbo Scenario\n\"m.mrb\"\n", "m.mrb", "m.mrb"},
      {"event file", "Marbo Scenario\n\"fire.mrb\"\n", "ev.lse", "Cannot open definition file"},
      {"FILE: include", "Marbo Scenario\n\"inc.mrb\"\n", "part.ce", "Cannot open definition file"},
      {"raster", "Marbo Scenario\n\"map.asc\"\n", "map.asc", "map.asc"},
      {"configuration", "Marbo Scenario\n", "marbo.cfg", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const char* f : {"run.scn", "sub.scn", "m.mrb", "ev.lse", "part.ce", "map.asc",
                          "marbo.cfg", "marbo.log"})
      std::filesystem::remove(dir / f);
    write_file(dir / "fire.mrb", replaced(model, "fire.lse", "ev.lse"));
    write_file(dir / "inc.mrb", replaced(model, "fire.lse", "inc.lse"));
    write_file(dir / "inc.lse",
               replaced(fire, "RETURNTIME = 1", "RETURNTIME\nFILE: \"part.ce\" ENDRT"));
    write_file(dir / "passwd", "root:x:0:0:root:/root:/bin/bash\n");
    if (!c.script.empty()) write_file(dir / "run.scn", c.script);
    if (!c.fifo.empty()) ASSERT_EQ(mkfifo((dir / c.fifo).c_str(), 0600), 0);
    const Outcome r = run_program(kMarbo, {"-p", "run.scn"}, dir.path(),
                                  {{"MARBO_LOG_DIR", dir.path()}}, 60);
    EXPECT_FALSE(r.timed_out);
    EXPECT_NE(log().find(c.refusal), std::string::npos) << log();
    EXPECT_EQ(log().find("root:x"), std::string::npos) << log();
  }
}

TEST_F(ProcessTest, HelpAndVersionWriteNoLog) {
  Outcome r = marbo({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "Marbo Version 3.4\n");
  r = marbo({"--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.rfind("Usage: marbo [-p] [FILE]\n", 0), 0u);
  EXPECT_NE(r.out.find("-p FILE"), std::string::npos);
  EXPECT_FALSE(exists(dir / "marbo.log"));
}

}  // namespace
