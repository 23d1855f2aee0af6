// The landscape model bases: reading through the installed reader, the initial-state
// documents of a layer model, and the substitution of $name$ string variables.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/landscape_model.h"
#include "raster/raster_doc.h"
#include "raster/global_var.h"
#include "runtime/registry.h"
#include "tests/runtime/log_capture.h"

namespace {

// Every test here captures the log, so a case can check the return value and the reported message
// together. Taking the log also empties it, which lets the table-driven tests below expect an
// empty message right after a case that logged an error.
class LandscapeModelTest : public LogCaptureTest {
 protected:
  // The first error line, without the program's prefix.
  std::string first_error() {
    const std::string log = take_log();
    const std::string lead = "Marbo Error : ";
    const size_t at = log.find(lead);
    if (at == std::string::npos) return "";
    // The length is the newline's position less the start of the prefix and its 14 characters:
    // with the prefix at 0 and the newline at 49, 35 characters are kept. Without a newline the
    // unsigned result is huge and substr stops at the end of the log.
    return log.substr(at + lead.size(), log.find('\n', at) - at - lead.size());
  }
};

// The reader is installed as a plain function, which cannot capture a local counter, so the count
// lives here and the test resets it before use.
int g_reader_calls = 0;
int counting_reader(const char*, const char* subst, int type, CLandscapeModel*, int, int,
                    const StringVarMap*, int clear, CGlobalVar* reload, int) {
  ++g_reader_calls;
  EXPECT_EQ(subst, nullptr);
  EXPECT_EQ(type, 3);
  EXPECT_EQ(clear, 1);
  EXPECT_EQ(reload, nullptr);
  return 1;
}

TEST_F(LandscapeModelTest, DefaultsAndReadModel) {
  CLandscapeModel m;
  EXPECT_EQ(m.m_nModelType, 0);
  EXPECT_EQ(m.m_nRows, 100);
  EXPECT_EQ(m.m_nCols, 100);
  EXPECT_FALSE(m.m_georef.IsSet());
  EXPECT_EQ(m.m_georef.GetProjection(), 1);
  EXPECT_EQ(m.m_georef.GetZone(), 11);
  // The reader is a process-wide setting: the previous one is kept and put back at the end so that
  // other tests do not run into counting_reader.
  ModelFileReader old = set_model_file_reader(counting_reader);
  g_reader_calls = 0;
  m.m_nModelType = 3;
  EXPECT_EQ(m.ReadModel(1, "", 0, nullptr), 0);  // no model file: the reader is not called
  EXPECT_EQ(g_reader_calls, 0);
  m.m_strModelFile = "x.fm";
  EXPECT_EQ(m.ReadModel(1, "", 0, nullptr), 1);
  EXPECT_EQ(g_reader_calls, 1);
  set_model_file_reader(old);
}

TEST_F(LandscapeModelTest, PrintWritesTheCountAndTheEntriesInOrder) {
  CLayerModel m;
  char* text = nullptr;
  size_t size = 0;
  // The stream allocates the buffer itself; text and size are only dependable after a flush or
  // close, hence the fclose before the comparison, and the caller must free text.
  FILE* f = open_memstream(&text, &size);
  m.Print(f);
  // The entries are given with veg first but expected with age first: the output follows key
  // order, not insertion order.
  m.m_inputViewMap = {{"veg", "vegmap"}, {"age", kUnassignedView}};
  m.m_nInputMapCount = 7;  // Print counts the entries, not the reader's count
  m.Print(f);
  std::fclose(f);
  EXPECT_STREQ(text,
               "Num Variable-Input View Maps: 0\n"
               "Num Variable-Input View Maps: 2\nage = <unassigned>\nveg = vegmap\n");
  std::free(text);
  m.RemoveAll();
  EXPECT_TRUE(m.m_inputViewMap.empty());
  EXPECT_EQ(m.m_nInputMapCount, 0);
}

TEST_F(LandscapeModelTest, InitialStateDocumentsAreLockedBoundAndReported) {
  auto doc = std::make_unique<CRasterDoc>();
  ASSERT_EQ(doc->InitNewImage("lm_veg"), 1);
  doc->m_raster.SetRange(2, 9);
  CLayerModel m;
  // One entry names an existing document and the other is unassigned; locking must succeed with
  // both, so an unassigned view is not treated as a missing one.
  m.m_inputViewMap = {{"veg", "lm_veg"}, {"age", kUnassignedView}};
  EXPECT_EQ(m.LockInitialState(1, 10.0), 1);
  EXPECT_EQ(doc->m_nLockCount, 1);
  EXPECT_EQ(m.UnlockInitialState(3), 1);  // only the end of the simulation unlocks
  EXPECT_EQ(doc->m_nLockCount, 1);
  EXPECT_EQ(m.UnlockInitialState(-1), 1);
  EXPECT_EQ(doc->m_nLockCount, 0);

  Registry* reg = registry_create(100, 100, 0, 0, 0, 0, 0, 0, 0);
  ASSERT_NE(reg, nullptr);
  ASSERT_GE(registry_register_variable(&reg, "veg", REG_VAR_LAYER, REG_CONTAINER_PLAIN, 1, 1, 0, 0),
            0);
  ASSERT_GE(registry_register_variable(&reg, "age", REG_VAR_LAYER, REG_CONTAINER_PLAIN, 1, 1, 0, 0),
            0);
  EXPECT_EQ(m.RegisterVariables(reg, 1), 1) << take_log();
  const int veg = registry_find(reg, "veg");
  // The pointers must be equal: the registry works directly on the document's raster, so doc has
  // to outlive any use of this layer. The bounds 2 and 9 come from SetRange above.
  EXPECT_EQ(registry_get_data(reg, veg), doc->m_raster.GetData());
  EXPECT_EQ(registry_get_lower_bound(reg, veg), 2.0);
  EXPECT_EQ(registry_get_upper_bound(reg, veg), 9.0);
  // An unassigned variable has no document to bind to, yet must still end up with storage after
  // registration.
  EXPECT_NE(registry_get_data(reg, registry_find(reg, "age")), nullptr);

  m.m_inputViewMap["zz"] = "lm_missing";
  EXPECT_EQ(m.RegisterVariables(reg, 0), 1);  // zz is not in the registry: passed over
  // Drops whatever has been logged so far, so that first_error in the loop sees only the message
  // of its own case.
  take_log();
  struct Case {
    int (*call)(CLayerModel&);
    const char* message;
  } cases[] = {
      {[](CLayerModel& l) { return l.LockInitialState(1, 1.0); },
       "Locking initial state layer for variable zz: Cannot locate viewname: lm_missing"},
      {[](CLayerModel& l) { return l.UnlockInitialState(-1); },
       "Unlocking initial state layer for variable zz: Cannot locate viewname: lm_missing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(m), 0);
    EXPECT_EQ(first_error(), c.message);
  }
  // Once zz is in the registry, the same entry that was passed over above must make registration
  // fail, because its view still cannot be found.
  ASSERT_GE(registry_register_variable(&reg, "zz", REG_VAR_LAYER, REG_CONTAINER_PLAIN, 1, 1, 0, 0),
            0);
  EXPECT_EQ(m.RegisterVariables(reg, 0), 0);
  EXPECT_EQ(first_error(), "Registering variable zz: Cannot locate output viewname: lm_missing");
  registry_free(reg);
}

TEST_F(LandscapeModelTest, StringVariablesExpand) {
  const StringVarMap vars = {{"x", "1"}, {"y", "2"}, {"dir", "C:\\d"}, {"nest", "<$x$>"}};
  // The mode decides what an unknown name does: 0 fails with a message, 1 fails silently, and 2
  // puts the bare name in place, so a$zz$b becomes azzb. Values are expanded again, so $nest$!
  // turns into <$x$>! and then <1>!. With the closing dollar sign missing, a known name gives the
  // delimiter error but an unknown one is reported as not found.
  struct Case {
    const char* text;
    int mode;
    int result;
    const char* out;
    const char* error;
  } cases[] = {
      {"a$x$b", 0, 1, "a1b", ""},
      {"$x$$y$", 0, 1, "12", ""},
      {"cost$$", 0, 1, "cost$$", ""},
      {"$nest$!", 0, 1, "<1>!", ""},
      {"$dir$/x.txt", 0, 1, "C:\\d/x.txt", ""},
      {"a$zz$b", 2, 1, "azzb", ""},
      {"a$zz$b", 0, 0, "", "ERROR string variable not found: zz"},
      {"a$zz$b", 1, 0, "", ""},
      {"a$x", 0, 0, "",
       "ERROR: Illegal string var specification: need to enclose between two dollar signs"},
      {"a$zz", 0, 0, "", "ERROR string variable not found: zz"},
  };
  for (const Case& c : cases) {
    // A fresh string for each case shows that a failed expansion leaves the output empty rather
    // than half filled.
    std::string out;
    EXPECT_EQ(expand_string_variables(c.text, out, vars, nullptr, c.mode), c.result) << c.text;
    EXPECT_EQ(out, c.out) << c.text;
    EXPECT_EQ(first_error(), c.error) << c.text;
  }
}

TEST_F(LandscapeModelTest, ResultNamingAGlobalBecomesItsValue) {
  CGlobalVar three(1, GLOBAL_VAR_GLOBAL, 0, 1, 0), half(1, GLOBAL_VAR_CONSTANT, 0, 1, 0);
  CGlobalVar vector(5, GLOBAL_VAR_GLOBAL, 0, 5, 0), output(1, GLOBAL_VAR_OUTPUT, 0, 1, 0);
  three.SetValue(0, 3.0);
  half.SetValue(0, 2.5);
  const GlobalVarMap globals = {
      {"three", &three}, {"half", &half}, {"vec", &vector}, {"out", &output}};
  const StringVarMap vars = {{"n", "three"}};
  // The global is looked up with the expanded text, so $n$ becomes three and then 3. A whole value
  // is written without decimals, while 2.5 gets six. A vector or an output variable logs an error,
  // but the call still returns 1 and the name stays as it was.
  struct Case {
    const char* text;
    const char* out;
    const char* error;
  } cases[] = {
      {"$n$", "3", ""},
      {"half", "2.500000", ""},
      {"vec", "vec", "ERROR cannot access vector/array global variable/constant: vec."},
      {"out", "out", "ERROR cannt access global output variable as a number: out."},
      {"other", "other", ""},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(expand_string_variables(c.text, out, vars, &globals, 0), 1) << c.text;
    EXPECT_EQ(out, c.out) << c.text;
    EXPECT_EQ(first_error(), c.error) << c.text;
  }
}

TEST_F(LandscapeModelTest, SelfReferringStringVariableIsRefused) {
  // Each pass puts the reference back and adds an x: $a$, x$a$, xx$a$ and so on, so expansion can
  // only end by being refused.
  const StringVarMap vars = {{"a", "x$a$"}};
  // The starting text proves that the output is left untouched on failure, which an empty string
  // could not show.
  std::string out = "kept";
  EXPECT_EQ(expand_string_variables("$a$", out, vars, nullptr, 0), 0);
  EXPECT_EQ(out, "kept");
  EXPECT_EQ(first_error(), "ERROR string variable expands without end: $a$");
}

}  // namespace
