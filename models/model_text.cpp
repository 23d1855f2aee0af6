// Text of the generator model files.

#include "models/model_text.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "models/spatial_model.h"
#include "runtime/error_report.h"

void model_append_fixed(std::string& out, double v) {
  // The longest finite double takes 309 digits before the point; with sign, point and six decimals
  // that is 317 characters, so the buffer cannot run out.
  char text[400];
  auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 6);
  out.append(text, r.ptr);
}

void model_append_list(std::string& out, const char* label, const std::vector<double>& v, int n) {
  out += label;
  // The second condition writes one value even for n = 0. With v = {0.5} and n = 3 the result is
  // "(0.500000,1.000000,1.000000)".
  for (int i = 0; i < n || i == 0; ++i) {
    out += i == 0 ? "(" : ",";
    model_append_fixed(out, i < static_cast<int>(v.size()) ? v[i] : 1.0);
  }
  out += ")\n";
}

void model_append_spatial_lines(std::string& out, const CSpatialModel& m,
                                const char* startPointsLabel) {
  out += "Size\t: " + std::to_string(m.m_nRows) + "," + std::to_string(m.m_nCols) + "\n";
  out += "Min Type: " + std::to_string(m.m_nMinType) + "\n";
  out += "Num Types: " + std::to_string(m.m_nNumTypes) + "\n";
  out += std::string(startPointsLabel) + ": " + std::to_string(m.m_nStartPoints) + "\n";
  out += "Use Old Model: " + std::to_string(m.m_bOldModel) + "\n";
  out += "Colour Display: " + std::to_string(m.m_bColourDisplay) + "\n";
  // Contagion modes other than 1 are written as 0, nonzero ones included.
  out += std::string("Use Contagion: ") + (m.m_nContagionMode == 1 ? "1" : "0") + "\n";
}

int model_write_text(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) {
    std::string message = "Opening file: " + path;
    report_error(message.c_str(), nullptr);
    return 0;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first in the test so that the file is closed after a short write too. It also
  // flushes the buffer, so a full disk may show up only here.
  if (std::fclose(f) != 0 || !written) {
    std::string message = "Writing file: " + path;
    report_error(message.c_str(), nullptr);
    return 0;
  }
  return 1;
}

void model_append_view_map(std::string& out, const CLayerModel& model) {
  char* text = nullptr;
  size_t size = 0;
  FILE* mem = open_memstream(&text, &size);
  if (!mem) return;
  model.Print(mem);
  // The stream sets text and size for good when it is closed, so they are read after this; the
  // buffer then belongs to this function.
  std::fclose(mem);
  out.append(text, size);
  std::free(text);
}
