// Set-up of the simulation model: event files read and validated, implicit and local globals,
// macros, georeferences, registration; and the model file it writes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/dynamic_model.h"
#include "runtime/handles.h"
#include "tests/lang/marbo_model_fixture.h"

namespace {

// Drives the model through files: event() writes an event file, setup() loads a model text that
// lists such files and then runs Setup(), and registered() tells whether the model is among the
// dynamic models afterwards. A test may call setup() several times on the same model, each call
// starting with a new load.
class Setup : public MarboModelTest {
 protected:
  // An event file of the test's own with the given definitions and body.
  std::string event(const std::string& name, const std::string& defs,
                    const std::string& body = "INITIALSTATE = 1\n") {
    // The returned name is relative, while the model keys its events by full path, so lookups in
    // m_events after a load need full(). Calling this again with the same name overwrites the
    // file.
    const std::string file = unique(name + ".lse");
    // ENDDEF follows the definitions directly, so defs has to end with a line break.
    write_file(file, "LSEVENT: " + name + "\nDEFINITIONS\n" + defs + "ENDDEF\n" + body);
    return file;
  }
  // The table holds base-class pointers, so the model is converted to its base before the
  // comparison.
  bool registered() const {
    for (int i = 0; i < dynamic_model_count; ++i)
      if (dynamic_models[i] == static_cast<CDynamicModel*>(model.get())) return true;
    return false;
  }
  // Returns -1 when the model text itself does not load, which keeps that apart from the 0 of a
  // Setup() that refuses. The extra text follows the event list, so it has to begin with a section
  // header of its own.
  int setup(const std::string& events, const std::string& more = "") {
    if (load("Marbo Model\nModel Width: 10\nModel Height: 10\nLandscape Events:\n" + events +
             more) != 1)
      return -1;
    return model->Setup();
  }
};

// Both events are OFF, yet their names, registries, layers and globals must all be there after
// Setup(), which shows that the state does not decide whether a file is read.
TEST_F(Setup, EveryEventFileIsReadAndValidatedAlsoWhenOff) {
  const std::string a = event("a", "LAYER: veg\nGLOBAL VAR: g\n");
  const std::string b = event("b", "LAYER: veg, age\n");
  ASSERT_EQ(setup("  " + a + " OFF\n  " + b + " OFF\n"), 1) << take_log();
  EXPECT_TRUE(registered());
  ASSERT_EQ(model->m_events.size(), 2u);
  EXPECT_STREQ(model->m_events[full(a)]->name, "a");
  EXPECT_EQ(model->m_events[full(b)]->registry->rows, 10);
  // Layers only events name are in both view maps as unassigned; g is an implicit global.
  const ViewMap unassigned = {{"age", kUnassignedView}, {"veg", kUnassignedView}};
  EXPECT_EQ(model->m_outputViewMap, unassigned);
  EXPECT_EQ(model->m_inputViewMap, unassigned);
  ASSERT_TRUE(global("g"));
  // Only the event declares g, not the model file, so it is of the local kind and not external.
  EXPECT_EQ(global("g")->GetKind(), GLOBAL_VAR_LOCAL);
  EXPECT_EQ(global("g")->IsExternal(), 0);
}

// An event reader that gives each event one global, g, of as many channels as its file
// names: the set-up check on its own, apart from the event parser's.
int sized_global_reader(const char* path, LandscapeEvent* event, int rows, int cols, int, int,
                        const GlobalVarMap*) {
  std::ifstream in(path);
  // Stays 0 if the file cannot be read or holds no number.
  int channels = 0;
  in >> channels;
  lse_set_event_defaults(event, LSE_TYPE_EVENT);
  // The registry takes columns before rows, the reverse of the order in which this reader receives
  // them.
  event->registry = registry_create(cols, rows, 0, 0, 0, 0, 0, 0, 0);
  // The channel count read from the file becomes the size that Setup() compares between events. A
  // failed registration is passed on as -1.
  if (registry_register_variable(&event->registry, "g", REG_VAR_ASPATIAL, REG_CONTAINER_PLAIN,
                                 channels, 1, 1, 0) < 0)
    return -1;
  // The registration gets the address of the registry pointer and so could change it; the slots
  // keep copies of that pointer and are therefore set afterwards.
  for (CellExpression& slot : event->slots) slot.registry = event->registry;
  return 1;
}

// First the real event parser meets matching, clashing and local variables; then a replacement
// reader takes the parser's own size check out of the way, so that the one in Setup() is reached.
TEST_F(Setup, GlobalsSharedByEvents) {
  struct Case {
    const char* first;
    const char* second;
    const char* message;
    std::vector<std::string> keys;
  };
  // An empty message marks a set-up that must succeed. Two globals of the same name and size
  // become one entry, and after a clash the first event's g remains. Locals get a numbered key for
  // each event, t!1 and t!2, so their sizes may differ.
  const Case cases[] = {
      {"GLOBAL VAR: g[2]\n", "GLOBAL VAR: g[2]\n", "", {"_gTMP", "g"}},
      // The event parser checks the size against the global the first event made.
      {"GLOBAL VAR: g[2]\n",
       "GLOBAL VAR: g[3]\n",
       "Fatal Error: global variable re-defined with different dimensions: g: [3] from [2] in "
       "landscape event (b) at or near [LSEVENT: b",
       {"_gTMP", "g"}},
      {"LOCAL VAR: t\n", "LOCAL VAR: t[2]\n", "", {"_gTMP", "t!1", "t!2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    // The files have the same names in each case and are rewritten before the set-up reads them.
    const std::string a = event("a", c.first);
    const std::string b = event("b", c.second);
    EXPECT_EQ(setup("  " + a + "\n  " + b + "\n"), *c.message ? 0 : 1);
    EXPECT_EQ(first_error(), c.message);
    std::vector<std::string> keys;
    for (const auto& [key, g] : model->m_globals) keys.push_back(key);
    EXPECT_EQ(keys, c.keys);
    EXPECT_EQ(registered(), !*c.message);
  }
  // The model still holds the last case, where the second event declared t[2].
  EXPECT_EQ(global("t!2")->GetDepth(), 2);

  // Only the event reader is replaced. SetUp() calls marbo_readers_install() before each test, so
  // later tests do not depend on this one putting the reader back.
  MarboReaders readers;
  readers.event_file = sized_global_reader;
  marbo_set_readers(readers);
  const std::string three = unique("three.lse");
  const std::string two = unique("two.lse");
  write_file(three, "3");
  write_file(two, "2");
  // The first event read fixes the size; a smaller one later is accepted, a larger refused.
  ASSERT_EQ(setup("  " + three + "\n  " + two + "\n"), 1) << take_log();
  ASSERT_TRUE(global("g"));
  EXPECT_EQ(global("g")->GetDepth(), 3);
  // The z puts this file after three.lse by name as well as in the list. Were the 4 read first,
  // the 3 would be the smaller, later size and would be accepted.
  const std::string four = unique("zfour.lse");
  write_file(four, "4");
  EXPECT_EQ(setup("  " + three + "\n  " + four + "\n"), 0);
  EXPECT_EQ(first_error(),
            "Two landscape events cannot have different dimensions for the same global variable");
  EXPECT_FALSE(registered());
}

// Each refusal comes after a set-up that succeeded, so the test also shows that an earlier
// registration does not survive a failed one.
TEST_F(Setup, RefusedEventsAndMacrosLeaveTheModelUnregistered) {
  const std::string good = event("good", "LAYER: veg\n");
  ASSERT_EQ(setup("  " + good + "\n"), 1) << take_log();
  ASSERT_TRUE(registered());
  struct Case {
    std::string events;
    std::string more;
    const char* message;
  };
  const std::string bad_macro = unique("bad.ce");
  write_file(bad_macro, "this is no cell expression\n");
  // The three rows fail at different stages: validating an event that was read, reading an event
  // file, and reading a macro after its event passed.
  const Case cases[] = {
      // A cell variable where the return time allows none: the validator's refusal.
      {"  " + event("scope", "CELL VAR: c\n", "INITIALSTATE = 1\nRETURNTIME = c\n") + "\n", "",
       "RETURN TIME"},
      {"  " + event("broken", "LAYER veg\n") + "\n", "", "Reading landscape event file!"},
      {"  " + good + "\n", "Macros:\n  m = " + bad_macro + "\n", "Reading macro file!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    // The result is 0 and not -1: the model text loads, and the files it names are refused only by
    // Setup().
    EXPECT_EQ(setup(c.events, c.more), 0);
    EXPECT_NE(take_log().find(c.message), std::string::npos);
    EXPECT_FALSE(registered());
  }
  // Loading bad input after a good set-up leaves nothing registered either.
  ASSERT_EQ(setup("  " + good + "\n"), 1);
  // No Setup() follows here. The load fails on its own, because g has two values in one entry and
  // three in the other, and it must already take the model out of the table.
  EXPECT_EQ(load("Marbo Model\nGlobal Variables:\n  g = 1, 2\n  g = 1, 2, 3\n"), -1);
  EXPECT_EQ(first_error(), "Multiple (different) specifications for global variable/constant: g");
  EXPECT_FALSE(registered());
}

TEST_F(Setup, MacrosShareOneRegistry) {
  const std::string a = event("a", "LAYER: veg\n");
  const std::string macro = unique("m.ce");
  write_file(macro, "CELLEXPR: m\n= 2 + 3\n");
  // The view map below assigns veg to a real view, so a document of that name is open before the
  // set-up.
  document("veg");
  ASSERT_EQ(setup("  " + a + "\n",
                  "Variable-Output View Maps:\n  veg = veg\nMacros:\n  m = " + macro + "\n"),
            1)
      << take_log();
  // Macros are keyed by full path. A missing key would yield a null pointer here, which the next
  // check catches.
  CellExpression* ce = model->m_macros[full(macro)];
  ASSERT_TRUE(ce);
  EXPECT_EQ(ce->registry, model->m_pMacroRegistry);
  EXPECT_EQ(ce->frame, model->m_pMacroFrame);
  // The shared registry holds the model's layer and the macro's own name.
  EXPECT_GE(registry_find(model->m_pMacroRegistry, "veg"), 0);
  EXPECT_GE(registry_find(model->m_pMacroRegistry, "m"), 0);
  // A global stores numbers, so the macro's value is a handle; handle_peek turns it back into the
  // expression, which must be the same object as in m_macros.
  EXPECT_EQ(handle_peek(global("m")->GetValue(0), HandleType::CellExpression), ce);
}

TEST_F(Setup, GeoreferencesMoveBetweenModelAndDocuments) {
  CRasterDoc* first = document("init1");
  CRasterDoc* second = document("init2");
  CRasterDoc* out = document("out");
  // Only init2 is given a position, with north 100 and east 50; init1 keeps what a new document
  // has.
  second->m_raster.Set(100, 0, 0, 50, 1, 11);
  ASSERT_EQ(load("Marbo Model\nVariable-Input View Maps:\n  a = init1\n  b = init2\n"
                 "Variable-Output View Maps:\n  b = out\n",
                 1),
            1)
      << take_log();
  // The model takes the position from init2, although variable a, mapped to init1, is listed
  // first.
  EXPECT_EQ(model->m_georef.GetNorth(), 100);
  // The transfer goes the other way and reaches input and output documents alike: init1 gets the
  // north and out gets the east of init2.
  ASSERT_EQ(model->TransferGeoreferencing(), 1);
  EXPECT_EQ(first->m_raster.GetNorth(), 100);
  EXPECT_EQ(out->m_raster.GetEast(), 50);
  model->m_outputViewMap["c"] = "missing";
  EXPECT_EQ(model->TransferGeoreferencing(), 0);
  EXPECT_EQ(first_error(),
            "Transferring georeferencing for variable c: Cannot locate output viewname: missing");
}

// The test writes neither file, so Reset() has to make the events from the names alone, with
// default contents; reading them is left to Setup().
TEST_F(Setup, ResetRebuildsTheEventsFromTheFiles) {
  model->m_eventFiles = {"x.lse", "y.lse"};
  // Set to 0 first, so that the 1 found below can only come from Reset().
  model->m_bResetRecordFiles = 0;
  ASSERT_EQ(model->Reset(), 1);
  EXPECT_EQ(model->m_events.size(), 2u);
  EXPECT_EQ(model->m_bResetRecordFiles, 1);
  EXPECT_EQ(model->m_events["x.lse"]->type, LSE_TYPE_EVENT);
}

// A file listed twice has one event, made once at each reset (LeakSanitizer watches the
// ones made before).
TEST_F(Setup, AnEventFileListedTwiceHasOneEvent) {
  const std::string a = event("a", "LAYER: veg\n");
  ASSERT_EQ(setup("  " + a + "\n  " + a + "\n"), 1) << take_log();
  // Each round discards the event that the last Setup() filled and fills a new one, so a second
  // event made for the repeated name would show up as a leak.
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(model->Reset(), 1);
    EXPECT_EQ(model->m_events.size(), 1u);
    ASSERT_EQ(model->Setup(), 1) << take_log();
  }
}

class Writer : public MarboModelTest {};

TEST_F(Writer, ASmallModelWritesTheFixedSections) {
  model->m_strModelFile = unique("out.mrb");
  model->m_strName = "s";
  model->m_eventFiles = {"a.lse", "b.lse", "c.lse"};
  // State 1 is written as the bare name, 2 with DEBUG and 0 with OFF.
  model->m_eventFileStates = {{"a.lse", 1}, {"b.lse", 2}, {"c.lse", 0}};
  model->m_outputViewMap = {{"v", kUnassignedView}};
  ASSERT_EQ(model->WriteModelFile(), 1);
  // The test sets no size, so 100 by 100 is what a new model starts with. The input map header is
  // written even for an empty map, while the global headers are absent as long as there are no
  // globals.
  EXPECT_EQ(read_file(unique("out.mrb")),
            "Marbo Model Information\nScenario Name: s\nModel Width: 100\nModel Height: 100\n"
            "Landscape Events:\n   a.lse\n   b.lse DEBUG\n   c.lse OFF\nMacros:\n"
            "Num Variable-Input View Maps: 0\nVariable-Output View Maps:\n   v = <unassigned>\n"
            "Output Model Bounds:\nOutput Frequency: 0\n");
  // One global variable and no constants: both global headers.
  model->m_globals["rate"] = new CGlobalVar(1, GLOBAL_VAR_GLOBAL, 1, 1, 0);
  model->m_globals["rate"]->SetInitialValue(0, 0.5);
  ASSERT_EQ(model->WriteModelFile(), 1);
  EXPECT_NE(read_file(unique("out.mrb"))
                .find("Output Model Bounds:\nGlobal Variables:\n   rate = 0.5\nGlobal Constants:\n"
                      "Output Frequency: 0\n"),
            std::string::npos);
  // Writing needs a file name; without one the call returns 0.
  model->m_strModelFile.clear();
  EXPECT_EQ(model->WriteModelFile(), 0);
  // The writer does not create folders. The message checked below is the first one reported, so
  // the refusal of the empty name gave none.
  model->m_strModelFile = unique("no/such/folder.mrb");
  EXPECT_EQ(model->WriteModelFile(), 0);
  EXPECT_EQ(first_error(), "Opening file: " + unique("no/such/folder.mrb"));
}

// Loads a text, writes it out and loads the result into a new model. The comparison is between the
// two loaded states, not the two texts, so the writer is free to word a section differently.
TEST_F(Writer, AWrittenModelReadsBackTheSame) {
  CRasterDoc* veg = document("vegOut");
  document("vegInit");
  document("b0");
  document("b2");
  const std::string text =
      "Marbo Model\n"
      "Scenario Name: trip\n"
      "Scenario Record Filename: rec.txt\n"
      "Model Width: 30\nModel Height: 20\n"
      "Landscape Events:\n  fire.lse\n  cut.lse OFF\n  bugs.lse DEBUG\n"
      "Variable-Input View Maps:\n  Veg = vegInit\n"
      "Spatial Variables:\n  Veg = vegOut : 2, 40\n"
      "  Bio = (b0, -, b2) <- (i0, i1, -)\n"
      "Global Variables:\n  rate = 0.1234567890123\n  tiny = 1e-9 OFF\n"
      "  v = 1, 2, 3\n"
      "Global Constants:\n  k = 3\n"
      "Output Frequency: 2.5\n";
  ASSERT_EQ(load(text), 1) << take_log();
  model->m_strModelFile = unique("written.mrb");
  ASSERT_EQ(model->WriteModelFile(), 1);
  // These are copies, because the model they come from is destroyed before the comparison.
  const auto events = model->m_eventFiles;
  const auto states = model->m_eventFileStates;
  const auto out = model->m_outputViewMap;
  const auto in = model->m_inputViewMap;
  const auto record = model->m_strRecordFile;
  // Spoils the range set by the first load, so that 2 and 40 below can only come from the written
  // file.
  veg->m_raster.SetRange(0, 1);
  model = std::make_unique<CMarboModel>();
  model->m_strModelFile = unique("written.mrb");
  ASSERT_EQ(model->LoadModelFile(nullptr, 0, 1, nullptr), 1)
      << take_log() << read_file(unique("written.mrb"));
  EXPECT_EQ(model->m_eventFiles, events);
  EXPECT_EQ(model->m_eventFileStates, states);
  EXPECT_EQ(model->m_outputViewMap, out);
  EXPECT_EQ(model->m_inputViewMap, in);
  EXPECT_EQ(model->m_strRecordFile, record);
  EXPECT_EQ(model->m_strName, "trip");
  EXPECT_EQ(model->m_nCols, 30);
  EXPECT_EQ(model->m_nRows, 20);
  EXPECT_EQ(model->m_dOutputFrequency, 2.5);
  EXPECT_EQ(veg->m_raster.GetMin(), 2);
  EXPECT_EQ(veg->m_raster.GetMax(), 40);
  // Compared exactly: a writer that kept six digits would give 0.123457 and fail here.
  EXPECT_EQ(values("rate"), (std::vector<double>{0.1234567890123}));
  EXPECT_EQ(values("tiny"), (std::vector<double>{1e-9}));
  // The OFF after the value has to survive writing too; it is what makes tiny not external.
  EXPECT_EQ(global("tiny")->IsExternal(), 0);
  EXPECT_EQ(values("v"), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(values("k"), (std::vector<double>{3}));
  EXPECT_TRUE(global("k")->IsConstant());
}

// The writer writes the event files' full paths: a folder that spells a keyword, a number or
// a global's name reads as a folder, in the text as given and in the file written from it,
// while a '/' in an expression still divides.
TEST_F(Writer, EventFilesInFoldersThatSpellKeywordsOrNumbersReadBack) {
  const std::string base = full("");
  const std::string plain = base + "plain.lse";
  // The name rate is also a global in the text below, and 5-3 could be read as a subtraction. The
  // entry with backslashes must come back with them unchanged. None of these folders is created,
  // since loading only records the paths of event files.
  const char* folders[] = {"view/Off", "DEBUG", "LSEvents", "2024/1.5", "1e5", "true",
                           "rate", "5-3", "sub\\input\\Model"};
  for (const char* folder : folders) {
    SCOPED_TRACE(folder);
    const std::string event = base + folder + "/fire.lse";
    model = std::make_unique<CMarboModel>();
    // The plain path comes second, so a misread folder or a DEBUG attached to the wrong entry
    // would show there as well. The frequency is worked out while loading: 100 / 20 columns = 5.
    ASSERT_EQ(load("Marbo Model\nModel Width: 20\nModel Height: 10\n"
                   "Global Variables:\n  rate = 1\n"
                   "Landscape Events:\n   " + event + " DEBUG\n   " + plain + "\n"
                   "Output Frequency: 100/numcols\n"),
              1)
        << take_log();
    const std::vector<std::string> files = {event, plain};
    EXPECT_EQ(model->m_eventFiles, files);
    EXPECT_EQ(model->m_eventFileStates[event], MARBO_EVENT_DEBUG);
    EXPECT_EQ(model->m_dOutputFrequency, 5);
    model->m_strModelFile = unique("written.mrb");
    ASSERT_EQ(model->WriteModelFile(), 1);
    model = std::make_unique<CMarboModel>();
    model->m_strModelFile = unique("written.mrb");
    ASSERT_EQ(model->LoadModelFile(nullptr, 0, 1, nullptr), 1)
        << take_log() << read_file(unique("written.mrb"));
    EXPECT_EQ(model->m_eventFiles, files);
    // A path missing from the map would yield 0, the OFF state, and so could not pass for DEBUG or
    // ON.
    EXPECT_EQ(model->m_eventFileStates[event], MARBO_EVENT_DEBUG);
    EXPECT_EQ(model->m_eventFileStates[plain], MARBO_EVENT_ON);
  }
}

}  // namespace

namespace {

TEST_F(Setup, TheFireDemoModelLoadsAndSetsUp) {
  model->m_strModelFile = MARBO_SOURCE_DIR "/examples/firedemo/firedemo.mrb";
  ASSERT_EQ(model->LoadModelFile(nullptr, 0, 1, nullptr), 1) << take_log();
  EXPECT_EQ(model->m_strName, "firedemo");
  EXPECT_EQ(model->m_nCols, 60);
  EXPECT_EQ(model->m_strMajorUnit, "Centuries");
  EXPECT_EQ(values("spreadProb"), (std::vector<double>{0.6}));
  EXPECT_EQ(model->m_outputViewMap, (ViewMap{{"burnt", "burnt"}, {"fuel", "fuel"}}));
  // Set up with the event's OUTPUT RECORD block cut out (output statements are read by a
  // grammar part of their own).
  std::string text = read_file(MARBO_SOURCE_DIR "/examples/firedemo/fire.lse");
  // If the block is not found, from is npos, the search that starts there fails too, and the one
  // check on to covers both.
  const size_t from = text.find("   OUTPUT RECORD");
  const size_t to = text.find("   END\n", from);
  ASSERT_NE(to, std::string::npos);
  // The 7 is the length of the closing line, three spaces, END and the line break, so that line is
  // removed with the block.
  text.erase(from, to + 7 - from);
  write_file(unique("fire.lse"), text);
  // The shortened copy takes the place of the event named in the model file. Its name is set
  // directly and not resolved by a load, so m_events is keyed by the relative name below.
  model->m_eventFiles = {unique("fire.lse")};
  model->m_eventFileStates = {{unique("fire.lse"), 1}};
  document("fuel", 40, 60);  // the output documents the program opens for the model
  document("burnt", 40, 60);
  ASSERT_EQ(model->Setup(), 1) << take_log();
  EXPECT_TRUE(registered());
  EXPECT_STREQ(model->m_events[unique("fire.lse")]->name, "fire");
  // One cell for each position of the 60 x 40 model, 2400 in all.
  EXPECT_EQ(model->m_events[unique("fire.lse")]->registry->cells, 60 * 40);
}

}  // namespace
