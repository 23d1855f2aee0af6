// Record files of the events in use and the scenario record file: headers by kind, shared
// files, identifiers, appending, and what importing peers receive.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "runtime/model_text.h"
#include "tests/runtime/file_size_limit.h"
#include "tests/simcontrol/model_runs/model_runs_fixture.h"

namespace {

std::vector<std::string> g_sent;
void keep(const char* text, size_t length) { g_sent.emplace_back(text, length); }

class RecordFiles : public ModelRunTest {
 protected:
  void SetUp() override {
    ModelRunTest::SetUp();
    g_sent.clear();
    set_model_text_peer_hook(keep);
  }
  void TearDown() override {
    set_model_text_peer_hook(nullptr);
    ModelRunTest::TearDown();
  }
  // An event with these output declarations, each given the fields a and b.
  void event(const std::string& name, const std::vector<std::string>& outputs) {
    std::string text = "LSEVENT: " + name + "\nDEFINITIONS\n   LAYER: land\n   GLOBAL VAR: g\n";
    for (const std::string& o : outputs) text += "   " + o + "\n";
    text += "ENDDEF\nENDEVENT\n";
    for (const std::string& o : outputs) {
      const size_t colon = o.find(':'), eq = o.find('=');
      const std::string var = o.substr(colon + 2, eq - colon - 3);
      text += "   OUTPUT RECORD (" + var + ")\n      a: g\n      b: g + 1\n   END\n";
    }
    text += "   = 0\nENDEE\nRETURNTIME = 1\n";
    write_file(name + ".lse", text);
  }
  int open(const std::string& events) {
    return open_text_model("m", 3, 2, 2,
                           "Scenario Record Filename: m.rec\nLandscape Events:\n" + events +
                               "Spatial Variables:\n   land : 5 <- 0\n");
  }
};

TEST_F(RecordFiles, HeadersIdentifiersSharingAndPeers) {
  event("a", {"RAW OUTPUT VAR: r1 = \"shared.txt\"", "NETICA OUTPUT VAR: r2 = \"netica.txt\""});
  event("b", {});
  event("c", {"RAW OUTPUT VAR: s1 = \"shared.txt\"", "MAX OUTPUT VAR: s2 = \"max.txt\"",
              "OUTPUT VAR: s3 = \"plain.txt\""});
  event("d", {"RAW ASPATIAL OUTPUT VAR: t = \"off.txt\""});
  ASSERT_EQ(open("   a.lse\n   b.lse\n   c.lse\n   d.lse OFF\n"), 1) << take_log();
  ASSERT_TRUE(run(1));

  const std::string shared = read_file("shared.txt");
  EXPECT_EQ(shared.rfind("RECORD_ID\tSIM_RUN\tTIME\tROW\tCOL\ta\tb\n", 0), 0u) << shared;
  EXPECT_EQ(shared.find("RECORD_ID", 1), std::string::npos) << "headed once: " << shared;
  EXPECT_EQ(read_file("netica.txt").rfind("//~->[CASE-1]->~\na\tb\n", 0), 0u);
  EXPECT_EQ(read_file("plain.txt").rfind("a\tb\n", 0), 0u);
  EXPECT_EQ(read_file("max.txt").rfind("Event Name: c\nModelSize Rows : 2 Cols : 3\n"
                                       "Simulation Runs : 1\nSimulation Start : 0.0\n"
                                       "Simulation Length : 2.000000\nNumber of Layers: 1\n"
                                       "   Layer: land\nNumber of Fields : 2\n"
                                       "RECORD_ID\tSIM_RUN\tTIME\tROW\tCOL\ta\tb\n",
                                       0),
            0u)
      << read_file("max.txt");
  EXPECT_FALSE(std::filesystem::exists("off.txt"));

  const std::string record = read_file("m.rec");
  EXPECT_NE(record.find("Number of Landscape Events: 4\n\tEventName: a\tNumRecordFiles: 2\n"
                        "\t\tRecord Filename: shared.txt\n\t\tRecord Identifier: 0\n"),
            std::string::npos)
      << record;
  EXPECT_NE(record.find("\t\tRecord Filename: netica.txt\n\t\tRecord Identifier: 1\n"),
            std::string::npos);
  EXPECT_NE(record.find("\tEventName: b\tNumRecordFiles: 0\n\tEventName: c\tNumRecordFiles: 3\n"
                        "\t\tRecord Filename: shared.txt\n\t\tRecord Identifier: 2\n"),
            std::string::npos)
      << record;
  EXPECT_NE(record.find("\t\tRecord Filename: plain.txt\n\t\tRecord Identifier: 4\n"),
            std::string::npos);
  EXPECT_EQ(record.find("EventName: d"), std::string::npos);
  // A record line starts with its identifier.
  EXPECT_NE(shared.find("\n0\t1\t"), std::string::npos) << shared;
  EXPECT_NE(shared.find("\n2\t1\t"), std::string::npos) << shared;

  // Five headers (four files and the scenario record) each end with "EOF\n" for the peers only.
  int eofs = 0;
  for (const std::string& s : g_sent) eofs += s == "EOF\n";
  EXPECT_EQ(eofs, 5);
  for (const char* file : {"shared.txt", "netica.txt", "max.txt", "plain.txt", "m.rec"})
    EXPECT_EQ(read_file(file).find("EOF"), std::string::npos) << file;
}

TEST_F(RecordFiles, ClearedResetFlagAppendsWithoutAHeader) {
  event("a", {"OUTPUT VAR: r = \"plain.txt\""});
  ASSERT_EQ(open("   a.lse\n"), 1) << take_log();
  ASSERT_TRUE(run(1));
  const std::string once = read_file("plain.txt");
  model->m_bResetRecordFiles = 0;
  ASSERT_TRUE(run(1));
  const std::string twice = read_file("plain.txt");
  EXPECT_EQ(twice.rfind(once, 0), 0u);
  EXPECT_GT(twice.size(), once.size());
  EXPECT_EQ(twice.find("a\tb\n", 1), std::string::npos) << twice;
  model->m_bResetRecordFiles = 1;
  ASSERT_TRUE(run(1));
  EXPECT_EQ(read_file("plain.txt"), once);
}

// The simulation does not start, and the documents it had locked are unlocked again.
TEST_F(RecordFiles, AFileThatCannotBeCreatedStopsTheSimulation) {
  event("a", {"OUTPUT VAR: r = \"no/such/folder/plain.txt\""});
  ASSERT_EQ(open("   a.lse\n"), 1) << take_log();
  ASSERT_TRUE(run(1));
  EXPECT_NE(
      take_log().find("Could not open record file no/such/folder/plain.txt for write access."),
      std::string::npos);
  EXPECT_EQ(find_document_by_name("land")->m_nLockCount, 0);
}

// What a pre-run event at time 1.5 found in plain.txt, and what it did.
std::string g_seen;
int32_t look_at_records(void* remove, int32_t flag) {
  if (flag != 0) return 1;
  g_seen = read_file("plain.txt");
  if (remove) std::filesystem::remove("plain.txt");
  return 1;
}

// The file is written under its own name as the run goes: each line whole, at once.
TEST_F(RecordFiles, RecordsCanBeFollowedWhileTheRunGoesOn) {
  event("a", {"OUTPUT VAR: r = \"plain.txt\""});
  ASSERT_EQ(open("   a.lse\n"), 1) << take_log();
  sim_schedule_pre_run_event(1.5, look_at_records, nullptr, 0);
  ASSERT_TRUE(run(1));
  EXPECT_EQ(g_seen, "a\tb\n0\t1\n") << "the header and the line of year 1";
  EXPECT_EQ(read_file("plain.txt"), "a\tb\n0\t1\n0\t1\n");
  // Nothing beside the files themselves.
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("."))
    names.insert(entry.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"a.lse", "m.mrb", "m.rec", "plain.txt"}));
}

TEST_F(RecordFiles, ARecordFileRemovedDuringTheRunIsReportedAtItsEnd) {
  event("a", {"OUTPUT VAR: r = \"plain.txt\""});
  ASSERT_EQ(open("   a.lse\n"), 1) << take_log();
  int remove = 1;
  sim_schedule_pre_run_event(1.5, look_at_records, &remove, 0);
  ASSERT_TRUE(run(1));
  const std::string log = take_log();
  EXPECT_NE(log.find("Marbo Error : Could not write record file plain.txt: No such file or "
                     "directory\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Could not write", log.find("Could not write") + 1), std::string::npos)
      << "reported once: " << log;
}

// Another marbo, or another program, writes the file (or the scenario record): one line naming
// it, nothing written into it, and the simulation does not start.
TEST_F(RecordFiles, AFileAnotherMarboWritesIsRefused) {
  event("a", {"OUTPUT VAR: r = \"plain.txt\""});
  ASSERT_EQ(open("   a.lse\n"), 1) << take_log();
  for (const std::string file : {"plain.txt", "m.rec"}) {
    for (const char* holder : {"marbo", static_cast<const char*>(nullptr)}) {
      SCOPED_TRACE(file + (holder ? " held by marbo" : " held by another process"));
      write_file(file, "theirs\n");
      {
        app_test::LockHolder other(file, holder);
        ASSERT_TRUE(run(1));
        const std::string named = file == "m.rec" ? model->m_strRecordFile : file;
        EXPECT_EQ(take_log(), "Marbo Error : " + named + " is being written by another " +
                                  (holder ? "marbo" : "process") + " (pid " +
                                  std::to_string(other.pid()) + ")\n");
        EXPECT_EQ(read_file(file), "theirs\n");
      }
      EXPECT_EQ(find_document_by_name("land")->m_nLockCount, 0);
      release_in_place_locks();
    }
  }
}

// A scenario record the disk cannot take (writes past a size limit fail): reported once with
// its name, and the simulation does not start.
TEST_F(RecordFiles, AScenarioRecordThatCannotBeWrittenIsReported) {
  event("a", {"OUTPUT VAR: r = \"plain.txt\""});
  ASSERT_EQ(open("   a.lse\n"), 1) << take_log();
  bool ran;
  {
    FileSizeLimit limit(100);
    ran = run(1);
  }
  ASSERT_TRUE(ran);
  EXPECT_EQ(take_log(), "Marbo Error : Could not write " + model->m_strRecordFile +
                            ": disk full (in module LSE)\n");
  EXPECT_FALSE(std::filesystem::exists("plain.txt"));
  EXPECT_EQ(find_document_by_name("land")->m_nLockCount, 0);
}

}  // namespace
