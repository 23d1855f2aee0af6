// The model, dimension and assignment commands against real documents and a real simulation
// model: overrides from layers and numbers, MODEL FILE with its scale, reloads and renames,
// assignments to global variables and table files, assignments that turn into layer loads,
// string variables, and scripts that open scripts.
#include "scenario/scenario_document_commands.h"
#include "scenario/scenario_model_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app_ports.h"
#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "engine/marbo_model.h"
#include "lang/marbo_readers.h"
#include "raster/global_var.h"
#include "raster/raster_doc.h"
#include "runtime/registry.h"
#include "scenario/scenario_command_list.h"
#include "scenario/scenario_expr.h"
#include "scenario/scenario_runner.h"
#include "tests/scenario/scenario_test_util.h"

namespace {

using scenario_test::name;
using scenario_test::num;
using scenario_test::op;

// The command stores the expression pointers themselves, not copies, and nothing in this file
// deletes them.
std::unique_ptr<CScenarioCommand> cmd(int code, std::initializer_list<CScenarioExpr*> params) {
  auto c = std::make_unique<CScenarioCommand>(code);
  c->m_params.assign(params);
  return c;
}

// Two rows by three columns, so a mix-up of rows and columns shows. The cells 1 to 6 make a scale
// easy to read off: a scale of 2 gives 2 to 12.
const char* kArc = "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2 3\n4 5 6\n";
const char* kOtherArc = "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n8 9\n";
// One name of each kind that an assignment can meet: v is a global with three elements that all
// start at 7, rate a plain global, k a constant and burned an output variable.
const char* kModel =
    "Marbo Model\n"
    "Global Variables:\n v(3) = 7\n rate = 0.5\n"
    "Global Constants:\n k = 2\n"
    "Global Output Variables:\n burned = burned.txt\n";

// The program's simulation model behind the model-file port, as the program has it.
struct ModelPort : ScenarioModelPort {
  // The path goes into the model first because the model's own LoadModelFile takes no path. Any
  // result other than 1 is passed on as 0.
  int LoadModelFile(const std::string& path, StringVariables& vars) override {
    model->m_strModelFile = path;
    return model->LoadModelFile(&vars, 1, 1, nullptr) == 1 ? 1 : 0;
  }
  int Setup() override { return model->Setup() == 1 ? 1 : 0; }
  void SetCols(int cols) override { model->m_nCols = cols; }
  void SetRows(int rows) override { model->m_nRows = rows; }
  std::vector<std::pair<std::string, std::string>> OutputViews() override {
    return {model->m_outputViewMap.begin(), model->m_outputViewMap.end()};
  }
};

// The application's current list is a scenario list; scripts run through the application.
struct AppList final : ScenarioCommandList {
  // The list works on the application's own variable map through a pointer, so what a script
  // assigns is still there after its list has been replaced.
  explicit AppList(StringVariables& vars) : list(&vars) {}
  int command_count() const override { return static_cast<int>(list.m_commands.size()); }
  CScenarioCommandList list;
};

struct AppHost final : ScenarioHost {
  explicit AppHost(CMarboApp& a) : app(a) {}
  // The list's address is taken before the application takes ownership. Moving the unique_ptr does
  // not move the object, so the returned pointer stays good until the next replacement.
  CScenarioCommandList* ReplaceCurrentList() override {
    auto fresh = std::make_unique<AppList>(app.m_stringVariables);
    CScenarioCommandList* list = &fresh->list;
    app.m_pScenario = std::move(fresh);
    return list;
  }
  int32_t& RowsOverride() override { return app.m_nRowsOverride; }
  int32_t& ColsOverride() override { return app.m_nColsOverride; }
  CMarboApp& app;
};

// Keeps the runner's own result, which run_through_app narrows before handing it back, so that a
// test can tell 0 from -1. It is not reset between tests and means something only after a
// run_script call.
int g_last_script_result = 99;

int run_through_app(const char* path, CMarboApp& app, int dry_run, int interactive) {
  AppHost host(app);
  g_last_script_result = run_scenario_file(path, host, dry_run, interactive);
  // Only 1 and -2 reach the application unchanged; anything else becomes -1, so a script that
  // ended with 0 is reported to it as -1.
  return g_last_script_result == 1 || g_last_script_result == -2 ? g_last_script_result : -1;
}

class ModelCommandsTest : public LogCaptureTest {
 protected:
  // The order matters: the port needs its model before it is installed, and the list needs the
  // application's variable map, so the application is made before it. The scratch folder becomes
  // the working folder, which lets commands and scripts use bare names such as forest.asc.
  void SetUp() override {
    LogCaptureTest::SetUp();
    start_ = std::filesystem::current_path();
    folder_ = std::filesystem::canonical(scenario_scratch_folder());
    std::filesystem::current_path(folder_);
    marbo_readers_install();
    port_.model = model_.get();
    app_install_model_file_port(&port_);
    app_install_scenario_hooks({nullptr, run_through_app});
    app_ = std::make_unique<CMarboApp>();
    list_ = std::make_unique<CScenarioCommandList>(&app_->m_stringVariables);
    scenario_install_document_access({app_.get()});
    // Only the model routine is installed; the other slots stay empty, so these tests are limited
    // to commands that do not need them.
    scenario_install_command_routines({.model = scenario_model_command});
    write_file(folder_ / "forest.asc", kArc);
    write_file(folder_ / "other.asc", kOtherArc);
    write_file(folder_ / "dem.asc", kArc);
  }
  // Undoes SetUp so that no global keeps a pointer into this fixture. Document access goes before
  // the application it points to, and the list before the application whose variable map it uses.
  // The working folder is restored before the scratch folder is removed, since a process should
  // not be left standing in a deleted folder.
  void TearDown() override {
    scenario_install_command_routines({});
    scenario_install_document_access({});
    g_pCurrentScenario = nullptr;
    list_.reset();
    app_.reset();
    model_.reset();
    app_install_scenario_hooks({});
    app_install_model_file_port(nullptr);
    std::filesystem::current_path(start_);
    std::filesystem::remove_all(folder_);
    LogCaptureTest::TearDown();
  }
  // Executes one command outside any script, with list_ as the current scenario; the command is
  // not added to that list. A nonzero in_schedule runs it as part of a SCHEDULE body, where the
  // rules for opening layers are stricter.
  int run(CScenarioCommand& c, int in_schedule = 0) {
    g_pCurrentScenario = list_.get();
    return c.Execute(in_schedule);
  }
  // The command is destroyed when this returns. A test that looks at the command afterwards, or
  // runs it twice, has to keep it and use the overload above.
  int run(std::unique_ptr<CScenarioCommand> c, int in_schedule = 0) { return run(*c, in_schedule); }
  // Opens the file as a layer document of that name.
  CRasterDoc* layer(const std::string& layer_name, const std::string& file = "forest.asc") {
    // Scale 1 leaves the cells as the file has them. The check is not fatal, so after a failed
    // open the caller gets whatever the lookup finds, possibly null.
    EXPECT_EQ(run(cmd(SC_CMD_MODEL_FILE_LAYER, {name(layer_name), name(file), num(1)})), 1);
    return find_document_by_name(layer_name);
  }
  // Loads kModel with a document open, so that the model counts as loaded.
  void load_model() {
    if (find_document_by_name("") == nullptr) layer("dem", "dem.asc");
    // Writing and loading the file afresh on each call puts v back to 7, 7, 7, whatever an earlier
    // case assigned.
    write_file(folder_ / "m.mrb", kModel);
    model_->m_strModelFile = (folder_ / "m.mrb").string();
    // A failed ASSERT returns from this helper only; the calling test goes on.
    ASSERT_EQ(model_->LoadModelFile(nullptr, 0, 1, nullptr), 1) << take_log();
    // Drops what the load itself logged, so that later log checks see just the command under test.
    take_log();
  }
  // Looks the name up with find, because operator[] would add an empty entry to the model's
  // globals and change what the next assignment sees.
  CGlobalVar* global(const std::string& key) {
    auto it = model_->m_globals.find(key);
    return it == model_->m_globals.end() ? nullptr : it->second;
  }
  // An unknown global gives an empty vector, so a comparison fails cleanly instead of following a
  // null pointer.
  std::vector<double> values(const std::string& key, bool initial = false) {
    std::vector<double> out;
    if (CGlobalVar* g = global(key))
      for (int i = 0; i < g->GetDepth(); ++i)
        out.push_back(initial ? g->GetInitialValue(i) : g->GetValue(i));
    return out;
  }
  // The cells as the file lists them, the top row first.
  static std::vector<double> cells(const CRasterDoc* doc) {
    std::vector<double> out;
    // Row 0 is the bottom row, so the loop counts down. The index is unsigned, hence the test
    // before the decrement: with 2 rows, r is 1 and then 0, and the loop ends without relying on a
    // negative value.
    for (unsigned r = doc->m_raster.GetRows(); r-- > 0;)
      for (unsigned c = 0; c < doc->m_raster.GetCols(); ++c)
        out.push_back(doc->m_raster.GetCell(r, c));
    return out;
  }
  // Sends the script the way the program does: OpenDocumentFile reaches run_through_app by the
  // installed hook. The return value is the log; the script's result is left in
  // g_last_script_result.
  std::string run_script(const char* file, const std::string& text) {
    write_file(folder_ / file, text);
    app_->OpenDocumentFile((folder_ / file).string());
    return take_log();
  }

  std::filesystem::path start_, folder_;
  // Made together with the fixture, so that SetUp can hand its address to the port.
  std::unique_ptr<CMarboModel> model_ = std::make_unique<CMarboModel>();
  ModelPort port_;
  std::unique_ptr<CMarboApp> app_;
  std::unique_ptr<CScenarioCommandList> list_;
};

bool has(const std::string& log, const std::string& text) {
  return log.find(text) != std::string::npos;
}

// An override of -1 means not set, so a -1 in the table says that the command left that dimension
// alone. ROWS and COLS accept a layer name or a number, and fall back to reading the name as a
// number when no such layer exists.
TEST_F(ModelCommandsTest, DimensionsFromLayersAndNumbers) {
  layer("dem");  // 2 rows, 3 columns
  app_->m_stringVariables["which"] = "dem";
  const std::string kNoFile = "Error: cannot find file for model dimension specification: ";
  const std::string kNumeric = "ERROR invalid specification - String variable must be numeric";
  struct Case {
    int code;
    std::vector<CScenarioExpr*> params;
    int result, rows, cols;
    std::string message;  // "" for none
    // Whether the complaint about a non-numeric text must appear as well, which shows that the
    // command tried the name as a number before giving up.
    bool numeric_message;
  };
  std::vector<Case> cases;
  cases.push_back({SC_CMD_ROWS, {name("dem")}, 1, 2, -1, "", false});
  cases.push_back({SC_CMD_COLS, {name("dem")}, 1, -1, 3, "", false});
  cases.push_back({SC_CMD_ROWS, {name("$which$")}, 1, 2, -1, "", false});
  // No layer is called 250, so the text is read as a number.
  cases.push_back({SC_CMD_ROWS, {name("250")}, 1, 250, -1, "", false});
  cases.push_back({SC_CMD_COLS, {num(12.9)}, 1, -1, 12, "", false});
  // A number that does not evaluate leaves the override as it was.
  cases.push_back({SC_CMD_COLS, {op(SC_OP_DIVIDE, num(1), num(0))}, 0, -1, -1, "", false});
  cases.push_back({SC_CMD_ROWS, {name("nowhere")}, 0, -1, -1, kNoFile + "nowhere", true});
  cases.push_back({SC_CMD_DIMENSIONS, {name("dem")}, 1, 2, 3, "", false});
  // Fractions are cut toward zero: -8.5 becomes -8, where rounding down would give -9. A negative
  // number is stored like any other.
  cases.push_back({SC_CMD_DIMENSIONS, {num(7), num(-8.5)}, 1, 7, -8, "", false});
  // An unknown layer is not tried as a number.
  cases.push_back({SC_CMD_DIMENSIONS, {name("250")}, 0, -1, -1, kNoFile + "250", false});
  // A lone number is neither a layer name nor a full pair, so even the rows value 7 is not stored.
  cases.push_back({SC_CMD_DIMENSIONS,
                   {num(7)},
                   0,
                   -1,
                   -1,
                   "Error: DIMENSIONS needs a layer name, or both rows and columns",
                   false});
  for (Case& c : cases) {
    auto command = std::make_unique<CScenarioCommand>(c.code);
    command->m_params = c.params;
    SCOPED_TRACE(c.code);
    SCOPED_TRACE(expr_text(c.params[0]));
    // Both overrides are cleared for every case; otherwise a value from the case before could pass
    // for this one's.
    app_->m_nRowsOverride = app_->m_nColsOverride = -1;
    EXPECT_EQ(run(*command), c.result);
    EXPECT_EQ(app_->m_nRowsOverride, c.rows);
    EXPECT_EQ(app_->m_nColsOverride, c.cols);
    const std::string log = take_log();
    if (c.message.empty()) {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_TRUE(has(log, "Marbo Error : " + c.message + "\n")) << log;
    }
    EXPECT_EQ(has(log, kNumeric), c.numeric_message) << log;
    if (c.numeric_message) {
      // The order in the log follows the order of the attempts: first the failed reading as a
      // number, then the report that no file was found.
      EXPECT_LT(log.find(kNumeric), log.find(kNoFile));
    }
  }
}

// The model text gives no width or height, so 4 rows and 5 columns come from the script. They pass
// through the application's overrides to the model while the file is opened, and the overrides are
// back at -1 once the run ends.
TEST_F(ModelCommandsTest, ScriptOverridesReachTheModelAndEndWithTheScript) {
  write_file(folder_ / "m.mrb", kModel);
  const std::string log = run_script("dims.scn",
                                     "Marbo Scenario\n"
                                     "MODEL DIMENSIONS: 4, 5\n"
                                     "\"m.mrb\"\n");
  EXPECT_EQ(g_last_script_result, 1) << log;
  EXPECT_EQ(model_->m_nRows, 4);
  EXPECT_EQ(model_->m_nCols, 5);
  EXPECT_EQ(app_->m_nRowsOverride, -1);
  EXPECT_EQ(app_->m_nColsOverride, -1);
  // The model file is loaded: its globals are assignable.
  ASSERT_NE(global("rate"), nullptr);
}

TEST_F(ModelCommandsTest, ModelFileOpensScalesAndRenames) {
  // Code 4: the file is also the layer name; the scale multiplies the values read.
  EXPECT_EQ(run(cmd(SC_CMD_MODEL_FILE, {name("forest.asc"), num(2)})), 1);
  CRasterDoc* forest = find_document_by_name("forest.asc");
  ASSERT_NE(forest, nullptr);
  EXPECT_EQ(cells(forest), (std::vector<double>{2, 4, 6, 8, 10, 12}));
  // The scale is application-wide state while a file is read. If it stayed at 2, the next layer
  // opened would be multiplied as well.
  EXPECT_EQ(app_->m_fModelScale, 1.0f);
  EXPECT_TRUE(forest->m_raster.IsValid());

  // Code 5 with a new layer name: the opened document takes the name.
  CRasterDoc* fire = layer("fire", "other.asc");
  ASSERT_NE(fire, nullptr);
  // The document is renamed, not duplicated: it can no longer be found by its file name.
  EXPECT_EQ(find_document_by_name("other.asc"), nullptr);
  EXPECT_EQ(dynamic_cast<CVornDoc*>(fire)->GetTitle(), "fire");

  // Into an existing layer: a reload with the scale, the same document.
  const int count = get_document_count();
  // Clears the flag first, so that the modified state checked below must come from the reload.
  fire->m_raster.SetModified(0);
  // The layer goes from 1 by 2 cells to 2 by 3, so the reload also has to resize it. The cells 1
  // to 6 times 3 give 3 to 18.
  EXPECT_EQ(run(cmd(SC_CMD_MODEL_FILE_LAYER, {name("fire"), name("forest.asc"), num(3)})), 1);
  // The pointer must be unchanged, because other holders of this document go on using it after a
  // reload.
  EXPECT_EQ(find_document_by_name("fire"), fire);
  EXPECT_EQ(get_document_count(), count);
  EXPECT_EQ(cells(fire), (std::vector<double>{3, 6, 9, 12, 15, 18}));
  EXPECT_TRUE(fire->m_raster.IsValid());
  EXPECT_TRUE(fire->m_raster.IsModified());
  EXPECT_EQ(take_log(), "");

  // A reload that fails leaves the layer marked invalid and the script going on.
  EXPECT_EQ(run(cmd(SC_CMD_MODEL_FILE_LAYER, {name("fire"), name("absent.asc"), num(3)})), 1);
  EXPECT_TRUE(has(take_log(), "Marbo Error : ERROR invalid command or file name: absent.asc\n"));
  EXPECT_FALSE(fire->m_raster.IsValid());
  EXPECT_EQ(app_->m_fModelScale, 1.0f);

  // A file that does not open.
  EXPECT_EQ(run(cmd(SC_CMD_MODEL_FILE, {name("absent.asc"), num(3)})), 0);
  EXPECT_TRUE(has(take_log(), "Marbo Error : Error opening file: absent.asc\n"));
  EXPECT_EQ(app_->m_fModelScale, 1.0f);
  EXPECT_EQ(get_document_count(), count);
}

// With in_schedule set, a command may refill a layer that already exists but may not create one.
// The unchanged document count shows that the refused command left nothing half made.
TEST_F(ModelCommandsTest, ScheduledModelFileOnlyReloadsLayers) {
  CRasterDoc* fire = layer("fire", "other.asc");
  const int count = get_document_count();
  EXPECT_EQ(run(cmd(SC_CMD_MODEL_FILE_LAYER, {name("fire"), name("forest.asc"), num(1)}), 1), 1);
  EXPECT_EQ(cells(fire), (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(dynamic_cast<CVornDoc*>(fire)->GetTitle(), "fire");
  // No document is made on the simulation thread.
  EXPECT_EQ(run(cmd(SC_CMD_MODEL_FILE_LAYER, {name("smoke"), name("forest.asc"), num(1)}), 1), 0);
  EXPECT_TRUE(has(take_log(),
                  "Marbo Error : Error: MODEL FILE cannot open a new layer in a SCHEDULE body: "
                  "smoke\n"));
  EXPECT_EQ(get_document_count(), count);
}

// Each case starts from a fresh 7, 7, 7. One value without an index sets element 0 only; several
// values must match the number of elements exactly; a refused assignment changes no element at
// all.
TEST_F(ModelCommandsTest, AssignmentsToGlobalVariables) {
  const std::string kBound = "ERROR out of bound index for global variable/constant: v. ";
  struct Case {
    CScenarioExpr* target;
    std::vector<CScenarioExpr*> values;
    int result;
    std::vector<double> v;  // current and initial values of v afterwards
    std::string message;
  };
  std::vector<Case> cases;
  cases.push_back({name("v"), {num(1)}, 1, {1, 7, 7}, ""});
  // The index is cut to a whole number, so 2.7 addresses element 2, the last one.
  cases.push_back({name("v", num(2.7)), {num(4)}, 1, {7, 7, 4}, ""});
  cases.push_back({name("v"), {num(1), num(2), num(3)}, 1, {1, 2, 3}, ""});
  cases.push_back({name("v"),
                   {num(1), num(2)},
                   0,
                   {7, 7, 7},
                   "ERROR invalid override for global variable/constant: v. Dimensions are not "
                   "the same"});
  cases.push_back({name("v", num(1)),
                   {num(1), num(2), num(3)},
                   0,
                   {7, 7, 7},
                   "ERROR cannot specify index AND multipe values simultaneously: v"});
  // The number after "Valid range" is the element count, so with 3 elements the usable indexes are
  // 0 to 2 and 3 is already outside.
  cases.push_back({name("v", num(3)), {num(1)}, 0, {7, 7, 7}, kBound + "Valid range: 3. Index: 3"});
  cases.push_back(
      {name("v", num(-1)), {num(1)}, 0, {7, 7, 7}, kBound + "Valid range: 3. Index: -1"});
  cases.push_back(
      {name("v", name("abc")), {num(1)}, 0, {7, 7, 7}, "ERROR unable to interpret index: v."});
  // Both sides are expanded before use: $var$ names the target v, and the text 5 from $value$ is
  // turned into the number 5.
  cases.push_back({name("$var$"), {name("$value$")}, 1, {5, 7, 7}, ""});
  for (Case& c : cases) {
    SCOPED_TRACE(expr_text(c.target));
    load_model();
    app_->m_stringVariables["var"] = "v";
    app_->m_stringVariables["value"] = "5";
    auto command = std::make_unique<CScenarioCommand>(SC_CMD_ASSIGNMENT);
    command->m_params.push_back(c.target);
    for (CScenarioExpr* e : c.values) command->m_params.push_back(e);
    EXPECT_EQ(run(*command), c.result);
    EXPECT_EQ(values("v"), c.v);
    // An assignment writes current and initial values alike; checking one set alone would miss an
    // override that reached just the other.
    EXPECT_EQ(values("v", true), c.v);
    const std::string log = take_log();
    if (c.message.empty()) {
      EXPECT_EQ(log, "");
    } else {
      EXPECT_TRUE(has(log, "Marbo Error : " + c.message + "\n")) << log;
    }
  }

  // A constant changes after the warning; an output variable is refused.
  load_model();
  EXPECT_EQ(run(cmd(SC_CMD_ASSIGNMENT, {name("k"), num(5)})), 1);
  EXPECT_EQ(values("k"), (std::vector<double>{5}));
  EXPECT_TRUE(has(take_log(),
                  "Marbo Error : WARNING re-assigning global constants has no effect (use "
                  "external script variables as input to the .mrb file): k.\n"));
  EXPECT_EQ(run(cmd(SC_CMD_ASSIGNMENT, {name("burned"), num(1)})), 0);
  EXPECT_TRUE(
      has(take_log(), "Marbo Error : ERROR cannot override global output variables: burned.\n"));
}

TEST_F(ModelCommandsTest, GlobalValuesFromTableFiles) {
  load_model();
  // A marker in the model's string variables, to show that parsing a table does not empty that
  // map.
  model_->m_stringVarMap["kept"] = "yes";
  // This table pairs each index with its value, while the next one lists values alone, taken in
  // order as elements 0, 1 and 2. The second form needs SC_CMD_ASSIGNMENT_SEQ.
  write_file(folder_ / "plain.txt", "0 10\n1 20\n2 30\n");
  write_file(folder_ / "seq.txt", "40\n50\n60\n");
  EXPECT_EQ(run(cmd(SC_CMD_ASSIGNMENT, {name("v"), name("plain.txt")})), 1);
  EXPECT_EQ(values("v"), (std::vector<double>{10, 20, 30}));
  EXPECT_EQ(values("v", true), (std::vector<double>{10, 20, 30}));
  EXPECT_EQ(model_->m_stringVarMap["kept"], "yes");  // the model's names are not cleared
  EXPECT_EQ(run(cmd(SC_CMD_ASSIGNMENT_SEQ, {name("v"), name("seq.txt")})), 1);
  EXPECT_EQ(values("v"), (std::vector<double>{40, 50, 60}));
  EXPECT_EQ(take_log(), "");
  // A table that does not read is the parser's failure only.
  EXPECT_EQ(run(cmd(SC_CMD_ASSIGNMENT, {name("v"), name("absent.txt")})), 1);
  EXPECT_TRUE(has(take_log(), "Cannot open definition file: absent.txt"));

  EXPECT_EQ(run(cmd(SC_CMD_ASSIGNMENT_SEQ, {name("burned"), name("seq.txt")})), 0);
  EXPECT_TRUE(
      has(take_log(), "Marbo Error : ERROR cannot override global output variables: burned.\n"));
  EXPECT_EQ(run(cmd(SC_CMD_ASSIGNMENT_SEQ, {name("nothing"), name("seq.txt")})), 0);
  EXPECT_TRUE(has(take_log(),
                  "Marbo Error : ERROR invalid override for global variable/constant: nothing. "
                  "No documents loaded\n"));
  app_->m_stringVariables["empty"] = "";
  EXPECT_EQ(run(cmd(SC_CMD_ASSIGNMENT_SEQ, {name("$empty$"), name("seq.txt")})), 0);
  const std::string log = take_log();
  EXPECT_TRUE(has(log, "Marbo Error : ERROR invalid specification for global variable: $empty$\n"))
      << log;
  EXPECT_TRUE(has(log, "No documents loaded")) << log;
}

// When the target is not a global, the command loads the file as a layer and rewrites itself into
// a layer load. The product forest.asc * 2 is split into a file and a scale, so later passes skip
// the decision.
TEST_F(ModelCommandsTest, AssignmentToANonGlobalLoadsALayerForGood) {
  load_model();
  // Kept in a variable because the same object is inspected after the run and then run again.
  auto command =
      cmd(SC_CMD_ASSIGNMENT, {name("forest"), op(SC_OP_MULTIPLY, name("forest.asc"), num(2))});
  EXPECT_EQ(run(*command), 1) << take_log();
  CRasterDoc* forest = find_document_by_name("forest");
  ASSERT_NE(forest, nullptr);
  EXPECT_EQ(cells(forest), (std::vector<double>{2, 4, 6, 8, 10, 12}));
  EXPECT_EQ(command->m_code, SC_CMD_MODEL_FILE_LAYER);
  EXPECT_EQ(expr_text(command->m_params[1]) + " " + expr_text(command->m_params[2]),
            "forest.asc 2");
  // A later pass reloads the layer, even after a global of that name appeared.
  model_->m_globals["forest"] = new CGlobalVar(1, GLOBAL_VAR_GLOBAL, 0, 1, 0);
  // New contents under the same file name prove that the second pass reads the file again: 8 and 9
  // times the kept scale 2 give 16 and 18.
  write_file(folder_ / "forest.asc", kOtherArc);
  EXPECT_EQ(run(*command), 1);
  EXPECT_EQ(find_document_by_name("forest"), forest);
  EXPECT_EQ(cells(forest), (std::vector<double>{16, 18}));
  // The global of the same name still holds 0, so the second pass did not turn back into an
  // assignment.
  EXPECT_EQ(values("forest"), (std::vector<double>{0}));

  // A plain name loads with the scale 1.
  auto plain = cmd(SC_CMD_ASSIGNMENT, {name("other"), name("other.asc")});
  EXPECT_EQ(run(*plain), 1);
  // Layer, file and the added scale.
  EXPECT_EQ(plain->m_params.size(), 3u);
  EXPECT_EQ(cells(find_document_by_name("other")), (std::vector<double>{8, 9}));
  EXPECT_EQ(take_log(), "");
}

// With no model loaded there are no globals, so each target is treated as a layer. The right side
// must then be a file name or a file name times a number; a bare number, a sum or a second value
// is refused.
TEST_F(ModelCommandsTest, RefusedLayerAssignments) {
  app_->m_stringVariables["empty"] = "";
  struct Case {
    std::unique_ptr<CScenarioCommand> command;
    std::string message;
  };
  // A plain array, because Case holds a unique_ptr and a vector cannot be filled from a braced
  // list of move-only items.
  Case cases[] = {
      // Before any model is loaded a number names no file.
      {cmd(SC_CMD_ASSIGNMENT, {name("x"), num(5)}),
       "ERROR Invalid (complex) model specification for variable: x"},
      {cmd(SC_CMD_ASSIGNMENT, {name("x"), op(SC_OP_ADD, name("forest.asc"), num(2))}),
       "ERROR Invalid (complex) model specification for variable: x"},
      {cmd(SC_CMD_ASSIGNMENT, {name("x"), name("forest.asc"), num(2)}),
       "ERROR Invalid model specification for variable: x"},
      {cmd(SC_CMD_ASSIGNMENT, {name("$empty$"), num(5)}),
       "ERROR invalid specification for variable or raster: $empty$"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(run(*c.command), 0);
    // The command is rewritten only when the load is accepted; a refused one keeps its code and
    // would be judged afresh on another run.
    EXPECT_EQ(c.command->m_code, SC_CMD_ASSIGNMENT);
    EXPECT_TRUE(has(take_log(), "Marbo Error : " + c.message + "\n"));
  }
  EXPECT_EQ(get_document_count(), 0);
}

// The variables belong to the application, so they can be read after the script's run. The text 5
// takes part in arithmetic and gives 6, while + on two quoted texts joins them.
TEST_F(ModelCommandsTest, StringVariablesOutliveTheScript) {
  app_->m_stringVariables["x"] = "old";
  const std::string log = run_script("vars.scn",
                                     "Marbo Scenario\n"
                                     "$x$ = 5\n"
                                     "$x$ = $x$ + 1\n"
                                     "$name$ = \"forest\" + \".asc\"\n");
  EXPECT_EQ(g_last_script_result, 1) << log;
  EXPECT_EQ(app_->m_stringVariables["x"], "6");
  EXPECT_EQ(app_->m_stringVariables["name"], "forest.asc");
}

// The quoted line is a model file command, which opens inner.scn through the application and so
// calls run_through_app a second time. That inner call sets g_last_script_result first and the
// outer one sets it last, so the 0 checked here is the outer script's.
TEST_F(ModelCommandsTest, AModelFileThatNamesAScriptIsRefusedWhileAScriptRuns) {
  write_file(folder_ / "inner.scn", "Marbo Scenario\n$inner$ = 1\n");
  const std::string log = run_script("outer.scn",
                                     "Marbo Scenario\n"
                                     "$outer$ = 1\n"
                                     "\"inner.scn\"\n"
                                     "$after$ = 1\n");
  EXPECT_EQ(g_last_script_result, 0) << log;
  EXPECT_TRUE(has(log, "contains an invalid sub-scenario: ")) << log;
  EXPECT_TRUE(has(log, "Marbo Error : Error opening file: inner.scn\n")) << log;
  // The lookup uses count because operator[] would create the variable it is checking for. The
  // missing "after" shows that the failing command ended the outer script.
  EXPECT_EQ(app_->m_stringVariables.count("inner"), 0u);
  EXPECT_EQ(app_->m_stringVariables.count("after"), 0u);
  // The running list is still the application's current list, whole.
  ASSERT_NE(app_->m_pScenario, nullptr);
  // The three commands are the two assignments and the quoted file. Had the inner script replaced
  // the list before being refused, the list being run would have been destroyed under the runner.
  EXPECT_EQ(app_->m_pScenario->command_count(), 3);
}

}  // namespace

// Reloading a layer may give it a new cell buffer, while the events reach cells through a pointer
// kept in their registry. The reload must therefore update that pointer, or a running event would
// go on using the old buffer.
TEST_F(ModelCommandsTest, ScheduledReloadRebindsTheRunningModel) {
  write_file(folder_ / "count.lse",
             "LSEVENT: count\nDEFINITIONS\n   LAYER: total\nENDDEF\nTRANSITIONS\n"
             "   total = total + 1\n   = 0\nENDTR\nRETURNTIME = 1\n");
  write_file(folder_ / "count.mrb",
             "Marbo Model Information\nModel Width: 3\nModel Height: 2\n"
             "Landscape Events:\n   count.lse\nSpatial Variables:\n   total : 100 <- 0\n");
  ASSERT_EQ(run(cmd(SC_CMD_MODEL_FILE, {name("count.mrb"), num(1)})), 1) << take_log();
  ASSERT_EQ(model_->RegisterVariables(), 1) << take_log();  // as run 1 begins
  Registry* reg = model_->m_events.begin()->second->registry;
  const int entry = registry_find(reg, "total");
  // A reference stays usable across the reload because the document is kept and only its contents
  // change.
  CSRaster& total = find_document_by_name("total")->m_raster;
  // Confirms the starting point: the registry entry refers to the layer's own cells, not to a
  // copy.
  ASSERT_EQ(registry_get_data(reg, entry), total.GetData());
  // A scheduled body reloads the layer with other cells: the events read the new ones.
  write_file(folder_ / "later.asc",
             "ncols 3\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n10 20 30\n40 50 60\n");
  EXPECT_EQ(run(cmd(SC_CMD_MODEL_FILE_LAYER, {name("total"), name("later.asc"), num(1)}), 1), 1);
  EXPECT_EQ(registry_get_data(reg, entry), total.GetData());
  // 60 is the largest cell of later.asc, so the entry's bound follows the new data together with
  // the pointer.
  EXPECT_EQ(reg->entries[entry].upperBound, 60);
  EXPECT_EQ(take_log(), "");
}
