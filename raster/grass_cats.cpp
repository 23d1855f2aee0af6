/*
 * Passes each category label to the legend's SetLabel, which ignores values without an entry, so
 * the legend must be laid out beforehand.
 */
#include "raster/grass_cats.h"

#include "raster/formats/grass_colr.h"
#include "raster/legend.h"

int grass_read_cats(const std::string& path, int look_in_cats, CLegend* legend) {
  if (!legend) return -1;
  return grass_read_cat_labels(path, look_in_cats,
                               [legend](int32_t value, const std::string& label) {
                                 legend->SetLabel(value, label.c_str());
                               });
}
