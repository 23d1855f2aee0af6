// A cell expression using the calls, control statements, regions and iteration of the
// language, printed by the expression printer, reads back into the same nodes.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>

#include "expr/ce_file.h"
#include "tests/lang/lse_shape.h"
#include "tests/lang/lse_text_fixture.h"

namespace {

class ConstructRoundTrip : public LseTextTest {
 protected:
  std::string lists() const {
    std::string s;
    for (const AssignmentList* l : {&ce.preliminary, &ce.consequent}) {
      for (int i = 0; i < l->count; ++i)
        s += shape_variable(ce.registry, l->target_vars[i], l->target_elems[i]) +
             " := " + shape(ce.registry, l->expressions[i]) + "\n";
      s += "--\n";
    }
    return s + shape(ce.registry, ce.main) + "\n";
  }
  // The statements printed back, behind the definitions of the file.
  std::string printed(const std::string& definitions) const {
    char* buf = nullptr;
    size_t len = 0;
    FILE* out = open_memstream(&buf, &len);
    assign_list_print(&ce.preliminary, ce.registry, out, 0, ce.local_names, ce.local_count);
    std::fputs("= ", out);
    func_print(ce.registry, out, &ce.main, 0, ce.local_names, ce.local_count);
    std::fputs("\n", out);
    assign_list_print(&ce.consequent, ce.registry, out, 0, ce.local_names, ce.local_count);
    std::fclose(out);
    std::string text = "CELLEXPR: constructs\n" + definitions + std::string(buf, len);
    std::free(buf);
    return text;
  }
  // Parses text written to a file in a folder of this test's own (under its working folder),
  // beside copies of the files of tests/data/lse that it names.
  int parse_ce_beside(const std::string& text, std::initializer_list<const char*> files) {
    namespace fs = std::filesystem;
    ce_free(&ce);
    const fs::path folder = fs::absolute(unique("lse"));
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const char* f : files)
      fs::copy_file(fs::path(MARBO_TESTDATA_DIR "/lse") / f, folder / f);
    const std::string path = (folder / "golden.ce").string();
    write_file(path, text);
    return parse_cell_expression_file(path.c_str(), &ce, 10, 20, 1, nullptr, 0);
  }
};

TEST_F(ConstructRoundTrip, GoldenFilesReadBackIntoTheSameNodes) {
  const struct {
    const char* file;
    int statements;  // at least
    std::initializer_list<const char*> tables;  // the table files it names
  } files[] = {{"constructs.ce", 40, {}},
               {"tables.ce", 30, {"tables_classes.txt", "tables_numbered.txt"}}};
  for (const auto& f : files) {
    SCOPED_TRACE(f.file);
    std::ifstream in(std::string(MARBO_TESTDATA_DIR "/lse/") + f.file, std::ios::binary);
    std::stringstream file;
    file << in.rdbuf();
    const std::string source = file.str();
    const size_t from = source.find("DEFINITIONS");
    const size_t to = source.find("ENDDEF\n") + 7;
    const std::string definitions = source.substr(from, to - from);

    // Table files named in the file lie beside it.
    ASSERT_EQ(parse_ce_beside(source, f.tables), 1) << take_log();
    const std::string first = lists();
    EXPECT_GT(ce.preliminary.count, f.statements);
    const std::string text = printed(definitions);
    ASSERT_EQ(parse_ce(text), 1) << text << take_log();
    EXPECT_EQ(lists(), first) << text;
    EXPECT_EQ(printed(definitions), text);
  }
}

}  // namespace
