// The raster document and the document table: lookup, renaming, closing, the place limit,
// output paths and periodic output under numbered names.
#include "raster/raster_doc.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "raster/global_var.h"
#include "runtime/scheduler.h"
#include "runtime/sim_hooks.h"
#include "tests/raster/formats/format_test_util.h"

namespace {

using fmt_test::Scratch;
using fmt_test::write_file;
namespace fs = std::filesystem;

// Documents entered under the given names, closed (and so removed) at the end of the test.
struct Docs {
  std::vector<std::unique_ptr<CRasterDoc>> docs;
  // The returned pointer stays owned by docs and is good until close or the end of the test. Only
  // the table entry is made, so m_strFileName stays empty.
  CRasterDoc* add(const std::string& path) {
    docs.push_back(std::make_unique<CRasterDoc>());
    docs.back()->AddToDocumentTable(path);
    return docs.back().get();
  }
  // Resetting the pointer destroys the document, which takes it out of the table. The empty slot
  // stays in docs, so the positions of the other documents there don't shift.
  void close(CRasterDoc* d) {
    for (auto& p : docs)
      if (p.get() == d) p.reset();
  }
};

// Text of every message box, captured.
struct Boxes {
  Boxes() {
    // The sink captures this object, so the destructor has to remove it before the object goes
    // away. Returning 1 answers the box at once, without a user.
    set_message_box_sink([this](const char* text, int) {
      shown.push_back(text);
      return 1;
    });
  }
  ~Boxes() { set_message_box_sink(nullptr); }
  std::vector<std::string> shown;
};

std::vector<std::string> names() {
  std::vector<std::string> out;
  for (int i = 0; i < get_document_count(); ++i) out.push_back(get_document_name(i));
  return out;
}

TEST(DocumentTable, EmptyNameMeansTheLastPlaceAndClosingMovesTheLastEntry) {
  EXPECT_EQ(find_document_by_name(""), nullptr);
  EXPECT_EQ(find_document_by_name("A"), nullptr);
  EXPECT_EQ(find_document_index("A"), -1);
  Docs d;
  // Both kinds of slash end the folder part, and the table keeps only what follows.
  CRasterDoc* a = d.add("maps\\A");
  CRasterDoc* b = d.add("maps/B");
  CRasterDoc* c = d.add("C");
  EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(find_document_by_name(""), c);
  EXPECT_EQ(find_document_by_name("B"), b);
  EXPECT_EQ(find_document_by_name("b"), nullptr);
  // The lookup in the class gives an empty name no special meaning, unlike find_document_by_name
  // just above.
  EXPECT_EQ(CRasterDoc::FindByName(""), nullptr);
  EXPECT_EQ(find_document_index("C"), 2);
  EXPECT_EQ(CRasterDoc::IndexOfName("A"), 0);
  // Places outside the table, above or below, give an empty name and not an error.
  EXPECT_EQ(get_document_name(3), "");
  EXPECT_EQ(get_document_name(-1), "");

  d.close(a);
  // The last entry, C, moves into the place A left, so the order changes and B is now last. Place
  // numbers must therefore not be kept across a close.
  EXPECT_EQ(names(), (std::vector<std::string>{"C", "B"}));
  EXPECT_EQ(find_document_by_name(""), b);
  EXPECT_EQ(find_document_by_name("A"), nullptr);
  d.close(b);
  d.close(c);
  EXPECT_EQ(get_document_count(), 0);
  EXPECT_EQ(find_document_by_name(""), nullptr);
}

TEST(DocumentTable, FilesOfOneNameInTwoFoldersShareTheNameAndTheFirstIsFound) {
  Scratch s;
  for (const char* dir : {"a", "b"})
    write_file(s.path(std::string(dir) + "/map"),
               "ncols 2\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n");
  CRasterDoc first, second;
  // The 0 asks for an entry in the table; the hidden document below passes 1 and loads without
  // taking a place.
  ASSERT_EQ(first.LoadRaster(s.path("a/map").c_str(), 0, 1.0f), 1) << s.errors();
  ASSERT_EQ(second.LoadRaster(s.path("b/map").c_str(), 0, 1.0f), 1) << s.errors();
  EXPECT_EQ(names(), (std::vector<std::string>{"map", "map"}));
  // The search runs from the first place, so the second "map" can be reached by its index but not
  // by its name.
  EXPECT_EQ(find_document_by_name("map"), &first);
  EXPECT_EQ(first.m_strFileName, "map");
  EXPECT_EQ(first.m_strDescription, "Raster");
  EXPECT_EQ(first.m_raster.GetCols(), 2u);

  CRasterDoc hidden;
  ASSERT_EQ(hidden.LoadRaster(s.path("a/map").c_str(), 1, 1.0f), 1);
  EXPECT_EQ(get_document_count(), 2);
}

TEST(DocumentTable, ADocumentEnteredTwiceLeavesBothPlacesWhenClosed) {
  Scratch s;
  write_file(s.path("m.asc"), "ncols 1\nnrows 1\nxllcorner 0\nyllcorner 0\ncellsize 1\n3\n");
  Docs d;
  d.add("x");
  CRasterDoc* twice = d.docs.emplace_back(std::make_unique<CRasterDoc>()).get();
  ASSERT_EQ(twice->InitNewImage("new"), 1);
  // InitNewImage and LoadRaster each enter the document, so it now holds two places under two
  // names.
  ASSERT_EQ(twice->LoadRaster(s.path("m.asc").c_str(), 0, 1.0f), 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"x", "new", "m.asc"}));
  // Both places have to go, since one left behind would point to a destroyed document.
  d.close(twice);
  EXPECT_EQ(names(), (std::vector<std::string>{"x"}));
}

TEST(DocumentTable, TheHundredAndFirstDocumentIsRefused) {
  Scratch s;
  Docs d;
  for (int i = 0; i < kMaxDocuments; ++i) d.add("d" + std::to_string(i));
  EXPECT_EQ(s.errors(), "");
  CRasterDoc extra;
  // A full table is reported by an empty name here and by 0 from the two calls that follow.
  EXPECT_EQ(extra.AddToDocumentTable("one too many"), "");
  EXPECT_EQ(extra.InitNewImage("another"), 0);
  EXPECT_EQ(extra.LoadRaster("whatever", 0, 1.0f), 0);
  EXPECT_EQ(get_document_count(), kMaxDocuments);
  EXPECT_EQ(find_document_index("one too many"), -1);
  EXPECT_NE(s.errors().find("Too many open documents"), std::string::npos);
  // One closed document frees one place, and a document that was refused before can then take it.
  d.close(d.docs[0].get());
  EXPECT_EQ(extra.InitNewImage("now"), 1);
  EXPECT_EQ(find_document_by_name(""), &extra);
}

TEST(DocumentTable, Rename) {
  struct Case {
    const char* what;
    const char* old_name;
    const char* new_name;
    int result;
    std::vector<std::string> table;
    const char* box;  // "" for none
  };
  // Each case starts from the table A, B, C with C doing the renaming. A name in use is refused
  // only if it belongs to another document: renaming A to C passes, because C is the caller's own
  // name, and leaves two entries C.
  const Case cases[] = {
      // The named place is renamed; the renaming document takes the new file name.
      {"another place to a new name", "B", "D", 1, {"A", "D", "C"}, ""},
      {"own place by empty old name", "", "D", 1, {"A", "B", "D"}, ""},
      {"to its own name", "C", "C", 1, {"A", "B", "C"}, ""},
      {"another place of the same name", "A", "C", 1, {"C", "B", "C"}, ""},
      {"to another document's name",
       "C",
       "B",
       0,
       {"A", "B", "C"},
       "Cannot have two windows with the same name!"},
      {"to nothing", "C", "", 0, {"A", "B", "C"}, "Document name must have at least one character"},
      {"from an unknown name",
       "Q",
       "D",
       0,
       {"A", "B", "C"},
       "ERROR: Cannot find document with name: Q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Boxes boxes;
    Docs d;
    d.add("A");
    d.add("B");
    CRasterDoc* doc = d.add("C");
    EXPECT_EQ(doc->Rename(c.old_name, c.new_name), c.result);
    EXPECT_EQ(names(), c.table);
    // A refused rename must not touch the file name, which is still empty because add enters only
    // the table.
    EXPECT_EQ(doc->m_strFileName, c.result ? c.new_name : "");
    EXPECT_EQ(boxes.shown, *c.box ? std::vector<std::string>{c.box} : std::vector<std::string>{});
  }
}

TEST(RasterDoc, NewImageAndDefaults) {
  CRasterDoc doc;
  EXPECT_EQ(doc.m_dRefreshFrequency, 365.25);
  EXPECT_EQ(doc.m_nOutputState, 0);
  // Constructing a document takes no place in the table; InitNewImage does.
  EXPECT_EQ(get_document_count(), 0);
  ASSERT_EQ(doc.InitNewImage("Untitled"), 1);
  EXPECT_EQ(find_document_by_name("Untitled"), &doc);
  EXPECT_EQ(doc.m_raster.GetRows(), 100u);
  EXPECT_EQ(doc.m_raster.GetCols(), 100u);
  EXPECT_EQ(doc.m_raster.GetCellType(), RASTER_INT8);
  EXPECT_EQ(doc.m_raster.GetMax(), 0);
  EXPECT_EQ(doc.m_raster.GetCell(99, 99), 0);
  EXPECT_EQ(doc.m_raster.IsValid(), 1);
}

TEST(RasterDoc, SetOutputPath) {
  Scratch s;
  fs::create_directories(s.path("out/sub"));
  write_file(s.path("out/file.asc"), "x");
  struct Case {
    std::string path;
    // With file_given the path names the output file and its folder must exist. Without it the
    // path names a folder to which the document's name is added, or "untitled" if that is empty;
    // an existing file is taken as it stands. With unchecked the disk is not consulted.
    int file_given, unchecked;
    const char* file_name;
    const char* message;  // nullptr: accepted
    std::string result;
  };
  // The checked paths come back with forward slashes and without "." and "..". The unchecked ones
  // are only joined: "run\out" gets a slash before the name, while "run\" already ends in a
  // separator and gets none.
  const Case cases[] = {
      {s.path("out") + "\\map.asc", 1, 0, "doc", nullptr, s.path("out/map.asc")},
      {s.path("out/./sub/../map.asc"), 1, 0, "doc", nullptr, s.path("out/map.asc")},
      {s.path("nowhere/map.asc"), 1, 0, "doc", "Directory specified for output file not found", ""},
      {s.path("out/file.asc/map.asc"), 1, 0, "doc",
       "Directory specified for output file is not a directory", ""},
      {s.path("out/sub"), 1, 0, "doc", "Specified output file is a directory", ""},
      {s.path("out/sub/"), 0, 0, "doc", nullptr, s.path("out/sub/doc")},
      {s.path("out/sub"), 0, 0, "", nullptr, s.path("out/sub/untitled")},
      {s.path("out/file.asc"), 0, 0, "doc", nullptr, s.path("out/file.asc")},
      {s.path("out/missing"), 0, 0, "doc", "Directory specified for output file not found", ""},
      {"run\\out", 0, 1, "doc", nullptr, "run\\out/doc"},
      {"run\\", 0, 1, "", nullptr, "run\\untitled"},
      {"any thing", 1, 1, "doc", nullptr, "any thing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path + " " + std::to_string(c.file_given) + std::to_string(c.unchecked));
    CRasterDoc doc;
    doc.m_strFileName = c.file_name;
    doc.m_strOutputPath = c.path;
    EXPECT_EQ(doc.SetOutputPath(c.file_given, c.unchecked), c.message ? 0 : 1);
    // The messages are taken out of the log here, so a refusal doesn't show up in the accepted
    // case after it.
    const std::string errors = s.take_errors();
    if (c.message) {
      EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
      // A refused path leaves the output switched off at 0, and an accepted one sets it to 1.
      EXPECT_EQ(doc.m_nOutputState, 0);
    } else {
      EXPECT_EQ(errors, "");
      EXPECT_EQ(doc.m_strOutputPath, c.result);
      EXPECT_EQ(doc.m_nOutputState, 1);
    }
  }
}

// A small ARC ASCII document armed for output.
void arm(CRasterDoc& doc, const std::string& path, double period) {
  ASSERT_EQ(doc.InitNewImage("doc"), 1);
  doc.m_strOutputPath = path;
  doc.m_nOutputFormat = 3;
  doc.m_dOutputPeriod = period;
  // State 2 is the running state in which the callback writes. At 0 it writes nothing, and when
  // the output stops the state goes back to 1.
  doc.m_nOutputState = 2;
}

TEST(RasterOutput, NumberedNames) {
  Scratch s;
  struct Case {
    std::string path;
    int run, count_before;
    std::vector<std::string> written;  // after two outputs
  };
  // The run number and the increased count go in front of the last dot of the whole path, so count
  // 2 in run 2 gives map_2_3.gis. A path without a dot gets them at the end, and a dot in the
  // folder name draws them into that name.
  const Case cases[] = {
      {s.path("out") + "\\map.gis", 2, 2, {"out/map_2_3.gis", "out/map_2_4.gis"}},
      {s.path("run") + "\\out", 1, 0, {"run/out_1_1", "run/out_1_2"}},
      {s.path("run.b") + "\\out", 1, 0, {"run_1_1.b/out", "run_1_2.b/out"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // The numbers can fall into the folder name, so the folder of every expected file is created
    // beforehand.
    for (const std::string& w : c.written)
      fs::create_directories(fs::path(s.path(w)).parent_path());
    CRasterDoc doc;
    arm(doc, c.path, -1.0);
    doc.m_nOutputCount = c.count_before;
    *sim_run_ptr() = c.run;
    for (const std::string& w : c.written) {
      EXPECT_FALSE(fs::exists(s.path(w)));
      // The output before has set the state to 1, so it is raised to 2 again or the second call
      // would write nothing.
      doc.m_nOutputState = 2;
      EXPECT_EQ(raster_output_callback(&doc, 0), 1);
      EXPECT_TRUE(fs::exists(s.path(w))) << w;
      EXPECT_EQ(doc.m_nOutputState, 1);  // a negative period stops the output
    }
  }
  EXPECT_EQ(s.errors(), "");
}

TEST(RasterOutput, FlagsStatesAndFailures) {
  Scratch s;
  CRasterDoc doc;
  arm(doc, s.path("o.asc"), 1.0);
  // Neither flag asks for a file: both calls succeed and only put the state back to 1.
  for (int flag : {-1, 3}) {
    doc.m_nOutputState = 2;
    EXPECT_EQ(raster_output_callback(&doc, flag), 1);
    EXPECT_EQ(doc.m_nOutputState, 1);
  }
  // A null document is accepted and reported as success, so the event does not end the run.
  EXPECT_EQ(raster_output_callback(nullptr, 0), 1);
  EXPECT_EQ(raster_output_callback(nullptr, -1), 1);
  doc.m_nOutputState = 0;
  EXPECT_EQ(raster_output_callback(&doc, 0), 1);
  EXPECT_EQ(doc.m_nOutputCount, 0);
  // An empty folder shows that none of the calls above wrote a file, under any name.
  EXPECT_TRUE(fs::is_empty(s.path("")));

  doc.m_nOutputState = 2;
  doc.m_strOutputPath = s.path("missing/o.asc");
  // The folder "missing" doesn't exist, so the save fails and the callback returns -1 instead of
  // 1.
  EXPECT_EQ(raster_output_callback(&doc, 0), -1);  // a failed save ends the run
  EXPECT_NE(s.errors().find("Writing GRASS or ARC ASCII data"), std::string::npos);
}

// The counter and the variable are globals because tick is scheduled without a context pointer.
// run_output resets the counter at the start of each run.
int g_steps = 0;
CGlobalVar* g_period = nullptr;

int32_t tick(void*, int32_t flag) {
  // A call with flag -1 neither counts as a step nor schedules another tick.
  if (flag == -1) return 1;
  ++g_steps;
  // The exact comparison works because the times are sums of 1.0, which a double holds without
  // rounding.
  if (g_period && sim_get_time() == 2.0) g_period->SetValue(0, -1.0);
  // Each tick schedules the next one, which gives one step per time unit until the run ends.
  return sim_schedule_event(1.0, tick, nullptr, 1);
}

// Runs to time 6 with a counted tick each time unit and the output started as a run starts it.
std::vector<std::string> run_output(CRasterDoc& doc, double first_delay, const std::string& dir) {
  // Events left over from an earlier test would change the step count, so the queue is emptied
  // first.
  sim_clear_events(1);
  sim_set_length(6.0);
  g_steps = 0;
  sim_schedule_event(1.0, tick, nullptr, 1);
  doc.m_nOutputCount = 0;
  doc.m_nOutputState = 2;
  sim_schedule_event(first_delay, raster_output_event, &doc, 0);
  // The poll hook always answers that the simulation is running, so only the length set above ends
  // the run.
  sim_install_hooks({.poll = [] { return int32_t{SIM_RUNNING}; }});
  sim_run(1);
  sim_install_hooks({});
  std::vector<std::string> files;
  // Files are counted upwards from 1 and the loop stops at the first number missing, so a gap in
  // the numbering would show as too few files.
  for (int i = 1; fs::exists(dir + "/o_1_" + std::to_string(i) + ".asc"); ++i)
    files.push_back(std::to_string(i));
  return files;
}

TEST(RasterOutput, PeriodZeroKeepsWritingAtTriggerPoints) {
  Scratch s;
  CRasterDoc doc;
  arm(doc, s.path("o.asc"), 0.0);
  // The first output is scheduled as a trigger too, so every file in this run comes from a trigger
  // point.
  const auto files = run_output(doc, SIM_DELAY_TRIGGER, s.path(""));
  // Each output is rescheduled as a trigger, stamped with the time of the next step, so it
  // fires after the step that follows that one: steps 2, 4 and 6 of the six.
  EXPECT_EQ(g_steps, 6);
  EXPECT_EQ(files.size(), 3u);
  // The document's own count has to agree with the files found on disk.
  EXPECT_EQ(doc.m_nOutputCount, 3);
  EXPECT_EQ(doc.m_nOutputState, 1);  // re-armed when the run ends
  EXPECT_EQ(s.errors(), "");
}

TEST(RasterOutput, APeriodVariableTurnedNegativeStopsAfterTheNextFile) {
  Scratch s;
  CGlobalVar period(1, GLOBAL_VAR_CONSTANT, 0, 1, 0);
  period.SetValue(0, 1.0);
  g_period = &period;
  CRasterDoc doc;
  arm(doc, s.path("o.asc"), 5.0);
  // The variable takes precedence over the fixed period of 5: its value 1 brings the second file
  // at time 2, where the fixed period would have waited until 6.
  doc.m_pOutputPeriodVar = &period;
  const auto files = run_output(doc, 1.0, s.path(""));
  // The pointer is cleared before the local variable goes out of scope, so that a tick in a later
  // run can't reach it.
  g_period = nullptr;
  // Files at times 1 and 2: the tick at 2, which runs before the output of that time, turns
  // the period negative, and the file written then is the last.
  EXPECT_EQ(files.size(), 2u);
  // Only the output stops. The simulation itself goes on past the last file.
  EXPECT_GT(g_steps, 4);
  EXPECT_EQ(doc.m_nOutputState, 1);
}

}  // namespace
