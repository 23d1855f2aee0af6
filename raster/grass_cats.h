// The category labels of a GRASS map put into a layer's legend.
#pragma once

#include <string>

class CLegend;

// Labels the legend from the category file. look_in_cats: 1 when the path names the map,
// 0 when it names the category file itself. 1, also when no file was found; -1 without a
// legend.
int grass_read_cats(const std::string& path, int look_in_cats, CLegend* legend);
