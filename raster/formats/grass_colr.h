// GRASS colour rules ("colr") and category labels ("cats") of a map, both optional and read
// only. The files lie in sister folders of the map's folder (grass_element_path).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Paints the colour table's channels (entry i: value min + i, each channel 0..1) from the
// map's colour file. 1 when a file was read, -1 when there is none (the table is untouched).
int grass_read_colr(const std::string& map_path, float* const* channels, int32_t min, int32_t max);
// Hands each "value:label" line of the category file to label (the label keeps its line
// feed). look_in_cats: 1 when the path names the map, 0 when it names the category file
// itself. 1, also when no file was found.
int grass_read_cat_labels(const std::string& path, int look_in_cats,
                          const std::function<void(int32_t, const std::string&)>& label);

// One rule line: "v1:colour v2:colour" (a ramp) or "v:colour" / "lo-hi:colour". 1, or 0
// when the line is no rule. A colour is "grey", "red:grey" or "red:green:blue".
int grass_parse_color_rule(const char* line, int32_t range[2], int32_t colour1[3],
                           int32_t colour2[3]);
int grass_parse_rgb(const char* text, int32_t colour[3]);
int grass_color_rule_valid(const int32_t range[2], const int32_t colour1[3],
                           const int32_t colour2[3]);
int grass_rgb_valid(const int32_t colour[3]);
// 1 for a blank line or one whose first non-blank character is the prefix.
int grass_is_comment_line(const char* line, char prefix);
int32_t grass_pack_rgb(const int32_t colour[3]);
