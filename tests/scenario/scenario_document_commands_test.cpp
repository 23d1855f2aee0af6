// The link and layer command families run from small scripts against real documents and a
// dynamic model: their results, messages and effects on the model, the layers and the disk.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/document_manager.h"
#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "engine/marbo_model.h"
#include "raster/global_var.h"
#include "scenario/scenario_command_list.h"
#include "scenario/scenario_document_commands.h"
#include "scenario/scenario_runner.h"
#include "scenario/scenario_scanner.h"
#include "tests/scenario/scenario_test_util.h"

namespace fs = std::filesystem;

namespace {

CGlobalVar* constant(std::initializer_list<double> values) {
  auto* var = new CGlobalVar(static_cast<int>(values.size()), GLOBAL_VAR_CONSTANT, 0, 0, 0);
  int i = 0;
  for (double v : values) var->SetValue(i++, v);
  return var;
}

class DocumentCommands : public LogCaptureTest {
 protected:
  void SetUp() override {
    LogCaptureTest::SetUp();
    folder_ = fs::canonical(scenario_scratch_folder());
    start_ = fs::current_path();
    scenario_scanner_reset();
    ScenarioCommandRoutines routines;
    routines.links = scenario_link_command;
    routines.layers = scenario_layer_command;
    scenario_install_command_routines(routines);
    port_.model = &model_;
    app_install_model_file_port(&port_);
    scenario_install_document_access({&app_});
    model_.m_outputViewMap["fire"] = "Burned";
    model_.m_globals["cover"] = constant({0, 1, 2});
    model_.m_globals["steps"] = constant({0, 2, 4});
    model_.m_globals["rate"] = new CGlobalVar(1, GLOBAL_VAR_GLOBAL, 0, 0, 0);
    model_.m_eventFiles = {"C:\\models\\fire.lse", "/models/spread.lse"};
  }
  void TearDown() override {
    fs::current_path(start_);
    fs::remove_all(folder_);
    scenario_install_command_routines({});
    scenario_install_document_access({});
    app_install_model_file_port(nullptr);
    LogCaptureTest::TearDown();
  }
  // Runs the lines as a script in the scratch folder (interactively: nothing is appended).
  int run(const std::string& lines, int dry_run = 0) {
    const fs::path script = folder_ / "t.scn";
    write_file(script, "Marbo Scenario\n" + lines + "\n");
    host_.dry_run = dry_run;
    return run_scenario_file(script.string(), host_, dry_run, 1);
  }
  // A layer document of rows x cols int32 cells valued 0 .. rows * cols - 1.
  CMarboDoc* layer(const std::string& name, int rows = 4, int cols = 5) {
    CMarboDoc* doc = app_.CreateLayerDocument(cols, rows, name);
    CSRaster& l = doc->m_raster;
    l.Set(rows * 10.0, 0, 0, cols * 10.0, 1, 0);
    l.SetCellType(RASTER_INT32);
    l.SetRange(0, rows * cols - 1);
    l.Allocate();
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) l.SetCell(r, c, r * cols + c);
    l.SetValid(1);
    return doc;
  }

  fs::path folder_, start_;
  ScenarioTestHost host_;
  CMarboApp app_;
  CMarboModel model_;
  ScenarioModelPort port_;
};

TEST_F(DocumentCommands, LinkCommandsChangeTheModelAndReportVerbatim) {
  layer("Burned");
  struct Case {
    const char* line;
    int result;
    const char* message;  // "" when none
  } cases[] = {
      {"RELINK fire = Smoke", 1, ""},
      {"RELINK spread = Smoke", 0, "ERROR Invalid relink specified for variable: spread"},
      {"LEGEND cover = { 1 : water, 2 : forest, 3 : rock }", 0,
       "ERROR invalid override for legend: cover. Exceeded dimensions: 3 outside [0,2]"},
      {"LEGEND steps = { 1 : x }", 0,
       "ERROR invalid override for legend: steps. Entry not found: 1 in range [0,2]"},
      {"LEGEND rate = { 0 : x }", 0, "ERROR can only link legends with global constants: rate."},
      {"LEGEND nothing = { 0 : x }", 0,
       "ERROR Invalid legend specification for variable: nothing. Legend not part of current "
       "model"},
      {"\"fire.lse\" DEBUG", 1, ""},
      {"\"spread.lse\" 0", 1, ""},
      {"\"other.lse\" 1", 1, "Invalid landscape event file in scenario: other.lse"},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(run(k.line), k.result) << k.line;
    const std::string log = take_log();
    if (*k.message) EXPECT_NE(log.find(k.message), std::string::npos) << k.line << "\n" << log;
    else EXPECT_EQ(log, "") << k.line;
  }
  EXPECT_EQ(model_.m_outputViewMap["fire"], "Smoke");
  // An empty view name (no script token gives one directly) leaves the map alone.
  CScenarioCommandList list;
  g_pCurrentScenario = &list;
  CScenarioCommand relink(SC_CMD_RELINK);
  for (const char* text : {"fire", ""}) {
    relink.m_params.push_back(new CScenarioExpr(CScenarioExpr::NAME));
    relink.m_params.back()->m_text = text;
  }
  EXPECT_EQ(scenario_link_command(relink, 0), 1);
  EXPECT_NE(take_log().find("Invalid variable-view relinking: fire = "), std::string::npos);
  EXPECT_EQ(model_.m_outputViewMap["fire"], "Smoke");
  g_pCurrentScenario = nullptr;
  // Pairs done before a failing one stay done.
  CGlobalVar* cover = model_.m_globals["cover"];
  EXPECT_STREQ(cover->GetLegendEntry(1), "water");
  EXPECT_STREQ(cover->GetLegendEntry(2), "forest");
  EXPECT_EQ(model_.m_eventFileStates["C:\\models\\fire.lse"], 2);
  EXPECT_EQ(model_.m_eventFileStates["/models/spread.lse"], 0);
  EXPECT_EQ(model_.m_eventFileStates["other.lse"], 1);
}

TEST_F(DocumentCommands, LinkCommandsWithoutADocument) {
  EXPECT_EQ(run("LEGEND cover = { 1 : x }"), 0);
  EXPECT_NE(take_log().find("ERROR Invalid legend specification for variable: cover. No view "
                            "open."),
            std::string::npos);
  EXPECT_EQ(run("\"fire.lse\" 1"), 1);
  EXPECT_NE(take_log().find("Need at least one open document to manage a simulation model"),
            std::string::npos);
  EXPECT_TRUE(model_.m_eventFileStates.empty());
}

TEST_F(DocumentCommands, SharingOffersAndAttachesBlocks) {
  CMarboDoc* doc = layer("dem" + std::to_string(getpid()));
  const std::string name = doc->GetTitle();
  EXPECT_EQ(run("SHARE " + name), 1);
  EXPECT_EQ(doc->m_raster.GetShareMode(), SHARE_OFFERED);
  // A second process would attach; here a new layer attaches to the block under another name.
  EXPECT_EQ(run("EXTERNAL copy = " + name), 1);
  auto* copy = dynamic_cast<CMarboDoc*>(find_document_by_name("copy"));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->m_raster.GetShareMode(), SHARE_EXTERNAL);
  EXPECT_EQ(copy->m_raster.GetRows(), 4u);
  EXPECT_EQ(copy->m_raster.GetCell(3, 4), 19);
  // EXTERNAL of an open layer leaves it alone.
  EXPECT_EQ(run("EXTERNAL " + name + " = elsewhere"), 1);
  EXPECT_EQ(doc->m_raster.GetShareMode(), SHARE_OFFERED);
  copy->m_raster.MapSharedMemory(0, "");
  doc->m_raster.ShareMemory(0, "");
}

// The runner puts the working folder back after each script, so each script marks where its
// CWD ended with a folder made there.
TEST_F(DocumentCommands, CwdWalksAndMakesFoldersWithoutAShell) {
  fs::create_directories(folder_ / "out");
  EXPECT_EQ(run("CWD out\nMKDIR here"), 1);
  EXPECT_TRUE(fs::is_directory(folder_ / "out/here"));
  EXPECT_EQ(run("CWD \"out\\run1\\maps\"\nMKDIR here"), 1);
  EXPECT_TRUE(fs::is_directory(folder_ / "out/run1/maps/here"));
  EXPECT_EQ(run("CWD \"007\"\nMKDIR here"), 1);  // the number-first form: the folder 7
  EXPECT_TRUE(fs::is_directory(folder_ / "7/here"));
  // A file in the way: reported with the component; the walk stopped in the last folder.
  write_file(folder_ / "a/file", "x");
  EXPECT_EQ(run("CWD \"a/file/b\""), 0);
  EXPECT_NE(take_log().find("Error: cannot change to specified directory: file"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(folder_ / "a/file/b"));
  // A leading separator starts at the root.
  const std::string rooted = (folder_ / "r1").string().substr(1);
  EXPECT_EQ(run("CWD \"\\" + rooted + "\"\nMKDIR here"), 1);
  EXPECT_TRUE(fs::is_directory(folder_ / "r1/here"));
}

TEST_F(DocumentCommands, MkdirMakesEveryFolderDirectly) {
  EXPECT_EQ(run("MKDIR \"a\\b\\c\""), 1);
  EXPECT_TRUE(fs::is_directory(folder_ / "a/b/c"));
  // Shell syntax is a folder name, never a command.
  EXPECT_EQ(run("MKDIR \"x;touch pwned\""), 1);
  EXPECT_TRUE(fs::is_directory(folder_ / "x;touch pwned"));
  EXPECT_FALSE(fs::exists(folder_ / "pwned"));
  // SYSTEM runs its command through the shell.
  EXPECT_EQ(run("SYSTEM \"echo hi > said.txt\""), 1);
  EXPECT_TRUE(fs::exists(folder_ / "said.txt"));
}

TEST_F(DocumentCommands, DisplayResolution) {
  g_displayResolution = 1.0f;
  EXPECT_EQ(run("DISPLAY RESOLUTION : 0.5"), 1);
  EXPECT_NE(take_log().find("Error: can only change display resolution if at least one raster "
                            "is open"),
            std::string::npos);
  layer("dem");
  EXPECT_EQ(run("DISPLAY RESOLUTION : 0.5"), 1);
  EXPECT_EQ(g_displayResolution, 0.5f);
  for (const char* bad : {"0", "1.5", "-1"}) {
    EXPECT_EQ(run(std::string("DISPLAY RESOLUTION : ") + bad), 1);
    EXPECT_NE(take_log().find("Error: display resolution must be in the range [0,1]"),
              std::string::npos);
    EXPECT_EQ(g_displayResolution, 0.5f);
  }
  g_displayResolution = 1.0f;
}

TEST_F(DocumentCommands, SaveWritesEachFormatAndRespectsDryRun) {
  CMarboDoc* doc = layer("dem");
  fs::create_directories(folder_ / "cell");  // GRASS binary maps sit in a mapset
  fs::create_directories(folder_ / "cellhd");
  EXPECT_EQ(run("SAVE dem \"dem.asc\" ARC ASCII\nSAVE dem \"dem.grs\" GRASS ASCII\n"
                "SAVE dem \"cell/demb\" GRASS COMPRESSED\nSAVE dem \"dem.jpg\" JPEG"),
            1);
  EXPECT_EQ(take_log(), "");
  for (const char* f : {"dem.asc", "dem.grs", "cell/demb", "cellhd/demb", "dem.jpg"})
    EXPECT_TRUE(fs::exists(folder_ / f)) << f;
  EXPECT_EQ(doc->m_nOutputFormat, 6);
  EXPECT_EQ(run("SAVE dem \"dry.asc\" ARC ASCII", 1), 1);
  EXPECT_FALSE(fs::exists(folder_ / "dry.asc"));
  EXPECT_EQ(doc->m_nOutputFormat, 6);
  EXPECT_EQ(run("SAVE nothing \"n.asc\" ARC\nSAVE dem \"after.asc\" ARC"), 1);
  EXPECT_NE(take_log().find("Error: Cannot find raster named nothing to save."), std::string::npos);
  EXPECT_TRUE(fs::exists(folder_ / "after.asc"));
  EXPECT_EQ(run("SAVE dem \"no/such/dir/x.asc\" ARC"), 1);
  EXPECT_NE(take_log().find("Error: Could not save raster dem to file no/such/dir/x.asc."),
            std::string::npos);
}

// A SAVE to a name that is a symbolic link writes the file the link names, as a SAVE to a
// plain name writes it, and the link stays; a link to a missing file is refused.
TEST_F(DocumentCommands, SaveThroughALinkWritesTheFileItNames) {
  auto read_file = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  layer("dem");
  fs::create_directories(folder_ / "store");
  for (const char* format : {"ARC ASCII", "GRASS ASCII", "JPEG"}) {
    SCOPED_TRACE(format);
    write_file(folder_ / "store/real", std::string(4000, 'o'));
    fs::remove(folder_ / "link");
    fs::create_symlink("store/real", folder_ / "link");
    ASSERT_EQ(run(std::string("SAVE dem \"plain\" ") + format + "\nSAVE dem \"link\" " + format),
              1);
    EXPECT_EQ(take_log(), "");
    EXPECT_EQ(read_file(folder_ / "store/real"), read_file(folder_ / "plain"));
    EXPECT_TRUE(fs::is_symlink(folder_ / "link"));
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_ / "store"), {}), 1);
  }
  fs::remove(folder_ / "link");
  fs::create_symlink("store/none", folder_ / "link");
  EXPECT_EQ(run("SAVE dem \"link\" JPEG"), 1);
  const std::string log = take_log();
  EXPECT_NE(log.find("Could not write link: it links to store/none, which does not exist"),
            std::string::npos)
      << log;
  EXPECT_FALSE(fs::exists(folder_ / "store/none"));
}

// A SAVE as GRASS of a float layer that holds fractions writes the map rounded and says so in
// one line naming the layer, the file and the cells rounded: in the log, and on the batch
// echo where boxes are not shown; never in a box. Whole-valued cells are not counted, nor is
// anything for the text formats, which keep fractions.
TEST_F(DocumentCommands, SaveAsGrassOfAFloatLayerSaysHowManyCellsWereRounded) {
  CMarboDoc* doc = app_.CreateLayerDocument(5, 4, "flt");
  CSRaster& l = doc->m_raster;
  l.Set(40, 0, 0, 50, 1, 0);
  l.SetCellType(RASTER_FLOAT32);
  l.SetRange(-2, 4);
  l.Allocate();
  for (size_t i = 0; i < 20; ++i) cell_store(l.GetData(), RASTER_FLOAT32, i, -1.5 + 0.25 * i);
  l.SetValid(1);  // 15 of the 20 values hold a fraction
  layer("whole");
  fs::create_directories(folder_ / "cell");
  fs::create_directories(folder_ / "cellhd");
  FILE* echo = std::tmpfile();
  log_set_echo_stream(echo);
  const std::string said = "Warning: raster flt saved to cell/f with 15 cells rounded to whole "
                           "numbers (a GRASS map holds integers)";
  EXPECT_EQ(run("SAVE flt \"cell/f\" GRASS\nSAVE flt \"f.asc\" ARC ASCII\n"
                "SAVE whole \"cell/w\" GRASS COMPRESSED"),
            1);
  EXPECT_EQ(take_log(), said + "\n");
  int boxes = 0;
  set_message_box_sink([&](const char*, int) { return ++boxes; });
  EXPECT_EQ(run("SAVE flt \"cell/f\" GRASS COMPRESSED"), 1);
  EXPECT_EQ(take_log(), said + "\n");
  EXPECT_EQ(boxes, 0);
  log_set_echo_stream(nullptr);
  std::rewind(echo);
  char line[256] = "";
  ASSERT_NE(std::fgets(line, sizeof line, echo), nullptr);
  EXPECT_EQ(line, "marbo: " + said + "\n");
  EXPECT_EQ(std::fgets(line, sizeof line, echo), nullptr) << "the desktop's save is not echoed";
  std::fclose(echo);
  CSRaster back;
  ASSERT_EQ(back.ReadFile((folder_ / "cell/f").c_str(), 1.0f), 1);
  for (size_t i = 0; i < 20; ++i)
    EXPECT_EQ(cell_read(back.GetData(), back.GetCellType(), i), std::floor(-1.5 + 0.25 * i + 0.5))
        << i;
}

// A SAVE through a link that another user planted in a sticky folder anyone may write is
// refused with one line saying so, and the file it names stays as it was; the folder owner's
// link is followed.
TEST_F(DocumentCommands, SaveRefusesALinkAnotherUserPlantedInASharedFolder) {
  layer("dem");
  const uid_t other = geteuid() == 4242 ? 4243 : 4242;
  fs::create_directories(folder_ / "store");
  write_file(folder_ / "store/secret", "root only");
  for (const char* shared : {"shared", "theirs"}) {
    fs::create_directories(folder_ / shared);
    fs::permissions(folder_ / shared, static_cast<fs::perms>(01777));
    fs::create_symlink("../store/secret", folder_ / shared / "out.asc");
    if (lchown((folder_ / shared / "out.asc").c_str(), other, other) != 0)
      GTEST_SKIP() << "cannot give a link to another user";
  }
  ASSERT_EQ(chown((folder_ / "theirs").c_str(), other, other), 0);
  EXPECT_EQ(run("SAVE dem \"shared/out.asc\" ARC ASCII"), 1);
  const std::string log = take_log();
  EXPECT_EQ(log.substr(0, log.find('\n')),
            "Marbo Error : Could not write shared/out.asc: it is a link another user made in the "
            "shared folder shared");
  EXPECT_EQ(log.find("Could not write", log.find('\n')), std::string::npos) << log;
  EXPECT_NE(log.find("Error: Could not save raster dem to file shared/out.asc."),
            std::string::npos);
  std::ifstream in(folder_ / "store/secret");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "root only");
  EXPECT_EQ(run("SAVE dem \"theirs/out.asc\" ARC ASCII"), 1);
  EXPECT_EQ(take_log(), "");
  std::ifstream again(folder_ / "store/secret");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}).substr(0, 5), "ncols");
}

TEST_F(DocumentCommands, LayerOperationsMakeNewDocuments) {
  layer("dem", 10, 2);  // values 0..19
  layer("base", 20, 20);
  EXPECT_EQ(run("RESCALE = dem 2"), 1);  // mean, threshold min + 1 = 1
  const CSRaster& mean = find_document_by_name("rescaleddem")->m_raster;
  EXPECT_EQ(mean.GetRows(), 5u);
  EXPECT_EQ(mean.GetCell(0, 0), 2);  // block 0, 1, 2, 3: the high class 1, 2, 3
  EXPECT_EQ(run("RESCALE < dem 2 0"), 1);
  EXPECT_EQ(find_document_by_name("rescaled1dem")->m_raster.GetCell(4, 0), 16);
  EXPECT_EQ(run("RESCALE < missing 2"), 0);
  EXPECT_EQ(take_log(), "");
  EXPECT_EQ(run("RESIZE dem 2 0 4 0"), 1);
  EXPECT_EQ(find_document_by_name("resizeddem")->m_raster.GetRows(), 3u);
  EXPECT_EQ(run("ALIGN dem base\nALIGN dem missing"), 1);
  EXPECT_EQ(find_document_by_name("aligneddem")->m_raster.GetRows(), 20u);
  EXPECT_EQ(run("CLOSE aligneddem\nCLOSE missing"), 1);
  EXPECT_EQ(find_document_by_name("aligneddem"), nullptr);
  EXPECT_EQ(run("MINIMIZE\nMINIMIZE ALL\nMINIMIZE dem\nTILE"), 1);
  EXPECT_EQ(run("CLOSE ALL"), 1);
  EXPECT_EQ(get_document_count(), 0);
}

}  // namespace
