// GRASS colour and category files: the input is a colour file, a zero byte, then a category
// file.
#include <cstring>
#include <vector>

#include "fuzz_files.h"
#include "raster/formats/grass_colr.h"
#include "raster/grass_cats.h"
#include "raster/legend.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = [] {
    fuzz_files::make_dir("cell");
    fuzz_files::make_dir("colr");
    fuzz_files::make_dir("cats");
    // The map's cell file is written once and stays empty, as only the colour and category files
    // vary with the input.
    fuzz_files::write("cell/m", nullptr, 0);
    return true;
  }();
  (void)ready;
  const uint8_t* split = static_cast<const uint8_t*>(std::memchr(data, 0, size));
  size_t head = split ? static_cast<size_t>(split - data) : size;
  fuzz_files::write("colr/m", data, head);
  // The separating zero is skipped only if one was found; otherwise the category file is written
  // empty, which also replaces the previous input's.
  fuzz_files::write("cats/m", data + head + (split ? 1 : 0), size - head - (split ? 1 : 0));
  const std::string map = fuzz_files::path("cell/m");
  const int32_t min = -20, max = 300;
  // Both ends of the range count: 300 - (-20) + 1 = 321 entries in each channel.
  std::vector<float> r(max - min + 1), g(r.size()), b(r.size());
  float* ch[3] = {r.data(), g.data(), b.data()};
  grass_read_colr(map, ch, min, max);
  CLegend legend(50);
  grass_read_cats(map, 1, &legend);
  return 0;
}
