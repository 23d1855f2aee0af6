/*
 * Checks how a filter string of alternating texts and patterns, separated by bars, is split into
 * entries, and how a chosen entry's text is turned back into its place. Places count from 1, which
 * leaves 0 for a text not in the list.
 */
#include "forms/file_filters.h"

#include <gtest/gtest.h>

#include "app/marbo_doc.h"

namespace {

TEST(FileFilters, OpenFilterEntriesAndEveryFileForStarDotStar) {
  const auto f = parse_file_filters(kFileOpenFilter);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f[0].text, "Scenario Files (*.scn)");
  EXPECT_EQ(f[0].pattern, "*.scn");
  // Rasters often have no extension: "*.*" must list them too.
  EXPECT_EQ(f[1].text, "All Files (*)");
  EXPECT_EQ(f[1].pattern, "*");
  EXPECT_EQ(file_filter_index(f, "All Files (*)"), 2);
  EXPECT_EQ(file_filter_index(f, "nothing"), 0);
}

TEST(FileFilters, SaveAsListGivesThirteenEntriesInTheFormatsOrder) {
  const auto f = parse_file_filters(save_as_filter());
  ASSERT_EQ(f.size(), 13u);
  const struct {
    int place;
    const char* text;
  } expected[] = {
      {1, "GRASS binary (compressed) (*)"}, {2, "GRASS binary (uncompressed) (*)"},
      {5, "ERDAS 16-bit (*.gis)"},          {6, "ERDAS 8-bit (*.gis)"},
      {7, "JPEG (*.jpg)"},                  {13, "Marbo simulation model (*.mrb)"},
  };
  for (const auto& e : expected) {
    // Places start at 1 and the vector at 0, hence the minus one.
    EXPECT_EQ(f[e.place - 1].text, e.text);
    // The chosen entry maps back to its place, also where two entries share a pattern.
    EXPECT_EQ(file_filter_index(f, e.text), e.place);
  }
}

TEST(FileFilters, ListsEndAtAnEmptyTextOrAMissingPattern) {
  // The empty text after *.a ends the list, so the B pair is not read.
  EXPECT_EQ(parse_file_filters("A|*.a||B|*.b|").size(), 1u);
  // B has no pattern and is dropped.
  EXPECT_EQ(parse_file_filters("A|*.a|B").size(), 1u);
  EXPECT_TRUE(parse_file_filters("").empty());
}

}  // namespace
