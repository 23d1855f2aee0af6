// Variable binding of the simulation model: globals declared LOCAL per event, constancy
// disagreements, and the binding again of a reloaded document.
#include <string>

#include "tests/simcontrol/model_runs/model_runs_fixture.h"

namespace {

using Binding = ModelRunTest;

// The name must be registered with the event: the index found is used without a check.
const RegistryEntry& entry_of(const LandscapeEvent* event, const char* name) {
  return event->registry->entries[registry_find(event->registry, name)];
}

// Two events declare the same local name n. Each must get its own global, keyed by the name, an
// exclamation mark and the event's ordinal, so a write in one event cannot reach the other.
TEST_F(Binding, LocalGlobalsAreBoundInTheirOwnEventOnly) {
  for (const char* name : {"a", "b"})
    write_file(std::string(name) + ".lse",
               std::string("LSEVENT: ") + name +
                   "\nDEFINITIONS\n   LAYER: land\n   LOCAL VAR: n\nENDDEF\nTRANSITIONS\n"
                   "   land = n\n   = 0\nENDTR\nRETURNTIME = 1\n");
  ASSERT_EQ(open_text_model("m", 1, 1, 3,
                            "Landscape Events:\n   a.lse\n   b.lse\n"
                            "Spatial Variables:\n   land : 1 <- 0\n"),
            1)
      << take_log();
  ASSERT_TRUE(run(1));
  EXPECT_EQ(model->m_globals.count("n"), 0u);
  // The events in the walk of the model's map: a (ordinal 1), then b (ordinal 2).
  auto event = model->m_events.begin();
  // Comparing addresses, not values, proves which global the entry is bound to; equal values could
  // hide a shared one.
  EXPECT_EQ(entry_of(event->second, "n").data, model->m_globals.at("n!1")->GetValueArray());
  ++event;
  EXPECT_EQ(entry_of(event->second, "n").data, model->m_globals.at("n!2")->GetValueArray());
}

// The model defines k as a constant while the event declares it as a variable. The mismatch is
// logged, yet the run succeeds.
TEST_F(Binding, AConstantTakenForAVariableIsReportedAndStillBound) {
  write_file("e.lse",
             "LSEVENT: e\nDEFINITIONS\n   LAYER: land\n   GLOBAL VAR: k\nENDDEF\nTRANSITIONS\n"
             "   land = k\n   = 0\nENDTR\nRETURNTIME = 1\n");
  ASSERT_EQ(open_text_model("m", 2, 1, 1,
                            "Landscape Events:\n   e.lse\n"
                            "Spatial Variables:\n   land : 9 <- 0\nGlobal Constants:\n   k = 3\n"),
            1)
      << take_log();
  ASSERT_TRUE(run(1));
  EXPECT_NE(
      take_log().find("Cannot convert a global constant (k) to a global variable (in lsevent: e)."),
      std::string::npos);
  // The layer starts at 0 and the transition assigns k, so a 3 here shows that the constant's
  // value reached the event.
  EXPECT_EQ(layer("land").GetCell(0, 1), 3);
}

TEST_F(Binding, AReloadedDocumentIsBoundAgain) {
  copy_example("grow");
  ASSERT_EQ(open_model("grow.mrb"), 1) << take_log();
  ASSERT_TRUE(run(1));
  const LandscapeEvent* grow = model->m_events.begin()->second;
  CSRaster& age = layer("age");
  // The entry holds the raw address of the layer's cells, so a new allocation leaves it stale
  // until the layer is bound again.
  EXPECT_EQ(entry_of(grow, "age").data, age.GetData());
  // A reload that changes the cells' type and block.
  age.SetCellType(RASTER_INT32);
  ASSERT_EQ(age.Allocate(), 1);
  // 70000 exceeds what 16 bits can hold (65535), so the bound checked below needs the wider cell
  // type.
  age.SetRange(0, 70000);
  ASSERT_EQ(model->RebindLayer("age"), 1) << take_log();
  EXPECT_EQ(entry_of(grow, "age").data, age.GetData());
  EXPECT_EQ(entry_of(grow, "age").cellType, RASTER_INT32);
  EXPECT_EQ(entry_of(grow, "age").upperBound, 70000.0);
  // A name that matches no layer counts as success, not as an error.
  EXPECT_EQ(model->RebindLayer("nothing"), 1);
}

}  // namespace
