// The configuration file: what each file sets, which files are faulty, and the messages.
#include <string>

#include "app/config_reader.h"
#include "app/marbo_app.h"
#include "tests/app/app_test_util.h"
#include "tests/runtime/log_capture.h"

namespace {

class ConfigReaderTest : public LogCaptureTest {
 protected:
  // Reads text as marbo.cfg into an application whose two settings start at 7 (unset).
  int read(const std::string& text) {
    app_test::write_file(path(), text);
    app.m_bScenarioFilter = 7;
    app.m_bInteractive = 7;
    return read_config_file(path().c_str(), app);
  }
  std::string path() const { return dir / "marbo.cfg"; }

  app_test::TempFolder dir;
  CMarboApp app;
};

struct ConfigCase {
  const char* text;
  int result;
  int filter;       // 7: not set
  int interactive;  // 7: not set
};

TEST_F(ConfigReaderTest, SettingsAndFaults) {
  const ConfigCase cases[] = {
      // Headers, with and without a line end after them.
      {"Marbo Config", 1, 7, 7},
      {"Marbo Configuration\n", 1, 7, 7},
      {"Marbo Config\r\nInterface 0\r\n", 1, 7, 0},
      {"", -1, 7, 7},
      {"\nMarbo Config\n", -1, 7, 7},
      {"// note\nMarbo Config\n", -1, 7, 7},
      {"marbo config\n", -1, 7, 7},
      {"Marbo Config Interface 0\n", -1, 7, 7},
      // Interface values: integers, TRUE and FALSE in any case; a real is an error.
      {"Marbo Config\nInterface TRUE", 1, 7, 1},
      {"Marbo Config\nInterface true\n", 1, 7, 1},
      {"Marbo Config\nInterface 5\n", 1, 7, 1},
      {"Marbo Config\nInterface -1\n", 1, 7, 1},
      {"Marbo Config\nInterface FaLsE\n", 1, 7, 0},
      {"Marbo Config\nInterface 99999999999999999999999\n", 1, 7, 1},
      {"Marbo Config\nInterface 1.0\n", -1, 7, 7},
      {"Marbo Config\nInterface - 1\n", -1, 7, 7},
      // The colon may touch one neighbour, not both.
      {"Marbo Config\nDefault Open File Type : All\n", 1, 0, 7},
      {"Marbo Config\nDefault Open File Type: All\n", 1, 0, 7},
      {"Marbo Config\nDefault Open File Type :Scenario\n", 1, 1, 7},
      {"Marbo Config\nDefault Open File Type:All\n", -1, 7, 7},
      // The last statement wins; an error keeps what was read before it.
      {"Marbo Config\nInterface 0\nInterface 1\nDefault Open File Type : All\n", 1, 0, 1},
      {"Marbo Config\nInterface 0\nDefault Open File Type : Other\nInterface 1\n", -1, 7, 0},
      // Comments and blank lines between statements, a comment after a statement.
      {"Marbo Config // header\n\n/* a\n b */\nInterface 0 // batch\n  \n"
       "Default Open File Type : All /* all */\n",
       1, 0, 0},
      {"Marbo Config\nInterface 0 /* one */ /* two */\nDefault Open File Type : All", 1, 0, 0},
      // The first line that is no statement ends the reading, silently.
      {"Marbo Config\nInterface 0\nColour red\nInterface 1\n", 1, 7, 0},
      {"Marbo Config\nInterface 0\n#!@$\nInterface 1 1.0 +\n", 1, 7, 0},
      // An end marker ends a line, also inside a comment.
      {"Marbo Config\nInterface 0 @ Interface 1\n", 1, 7, 1},
      {"Marbo Config\nInterface 0 /* @ */ Interface 1\n", 1, 7, 1},
      // A file that ends inside a comment or a string ends.
      {"Marbo Config\nInterface 0\n/* open", 1, 7, 0},
      {"Marbo Config\nInterface 0 \"open", -1, 7, 0},
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read(c.text), c.result);
    EXPECT_EQ(app.m_bScenarioFilter, c.filter);
    EXPECT_EQ(app.m_bInteractive, c.interactive);
  }
}

TEST_F(ConfigReaderTest, SyntaxErrorMessageAndLogLines) {
  EXPECT_EQ(read("Marbo Config\nInterface x\n"), -1);
  const std::string context = "Marbo Config\nInterface x\n@";
  EXPECT_EQ(take_log(), "Marbo Error : parse error in file: " + path() + " at or near [" + context +
                            "][x]\nFile " + path() +
                            " contains an error at: [x]\n"
                            "Text before error was :\n[" +
                            context + "]\n");
}

TEST_F(ConfigReaderTest, StrayFirstCharacterIsAnInvalidToken) {
  EXPECT_EQ(read("# Marbo Config\n"), -1);
  const std::string log = take_log();
  EXPECT_EQ(log.substr(0, log.find("]\n") + 1),
            "Marbo Error : Invalid command token '#' found in file: " + path() +
                " at or near [# Marbo Config\n@][#]");
}

TEST_F(ConfigReaderTest, ContextOfALongFileIsCutFromTheInput) {
  // Read in one piece of 100 characters or more: the text before the error comes from the
  // scanner's buffer, without the part up to its first line feed, ending with the token.
  std::string text = "Marbo Config\n";
  for (int i = 0; i < 12; ++i) text += "Interface " + std::to_string(i) + "\n";
  text += "Interface Oops\n";
  ASSERT_GE(text.size(), 100u);
  EXPECT_EQ(read(text), -1);
  const std::string log = take_log();
  const std::string lead = "Text before error was :\n[";
  const size_t at = log.find(lead);
  ASSERT_NE(at, std::string::npos);
  const std::string context = log.substr(at + lead.size(), log.size() - at - lead.size() - 2);
  EXPECT_LT(context.size(), 100u);
  EXPECT_EQ(context.substr(0, 10), "Interface ");
  EXPECT_EQ(context.substr(context.size() - 14), "Interface Oops");
  EXPECT_NE(text.find("\n" + context + "\n"), std::string::npos);
}

TEST_F(ConfigReaderTest, StatementsAfterManyPiecesOfInput) {
  // Far more than one piece of 8,192 characters of comments and blank lines before the
  // statement: line ends and comments fold across piece boundaries.
  std::string text = "Marbo Config\n";
  for (int i = 0; i < 2000; ++i) text += i % 2 ? "// a comment line\n" : "/* block */  \n\n";
  text += "Interface 0\nDefault Open File Type : All";
  EXPECT_EQ(read(text), 1);
  EXPECT_EQ(app.m_bInteractive, 0);
  EXPECT_EQ(app.m_bScenarioFilter, 0);
}

TEST_F(ConfigReaderTest, UnreadableFile) {
  const std::string missing = dir / "none.cfg";
  EXPECT_EQ(read_config_file(missing.c_str(), app), -1);
  EXPECT_EQ(read_config_file(dir.path().c_str(), app), -1);  // a folder
  const std::string once = "Marbo Error : Cannot open model definition file: " + missing +
                           " (in module ParseModel)\nCheck that file: " + missing +
                           " exists, and has read access.\n";
  const std::string log = take_log();
  EXPECT_EQ(log.substr(0, once.size()), once);
  EXPECT_NE(log.find("Cannot open model definition file: " + dir.path() + " "), std::string::npos);
}

}  // namespace
