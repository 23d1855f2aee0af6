/*
 * Finds the colour and category files stored near a GRASS map and turns their text lines into
 * channel values and labels. The colour reader passes each line through the rule parser and the
 * validity check, then paints accepted rules into three float channels indexed from min. A rule
 * that fails either step is reported with its file and line number and skipped, so later lines
 * still count. The label reader walks its file the same way but hands each category to a callback.
 */
#include "raster/formats/grass_colr.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "raster/formats/format_io.h"
#include "raster/formats/grass.h"
#include "runtime/error_report.h"

namespace {

const char* kModule = "GRASSDIRECT";

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Reads a line of up to 255 characters (the rest of a longer line is dropped), its line feed
// kept. False at end of file.
bool read_line(FILE* f, std::string* line) {
  line->clear();
  int c;
  while ((c = std::getc(f)) != EOF) {
    // Characters past the 255th are still consumed, the line feed included, so the next call
    // starts on the next line.
    if (line->size() < 255) line->push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  // A last line without a line feed still counts.
  return !(c == EOF && line->empty());
}

// A whole number, or one with a fraction whose integer part is taken, at *p; moves p on.
bool parse_value(const char*& p, int32_t* out) {
  // p moves only on success: "-12.75:" gives -12 with p on the colon, while ".5" or a leading
  // blank is refused.
  const char* s = p;
  if (*s == '-' || *s == '+') ++s;
  if (*s < '0' || *s > '9') return false;
  int32_t v;
  if (!rasterio::parse_int(p, &v)) return false;
  p = s;
  while (*p >= '0' && *p <= '9') ++p;
  if (*p == '.') {
    ++p;
    while (*p >= '0' && *p <= '9') ++p;
  }
  *out = v;
  return true;
}

// Tries the element folder beside the map's folder first, then the one inside it. found is set
// only when a file opens; the caller closes the stream.
FILE* open_element(const std::string& path, const char* element, const char* mode,
                   std::string* found) {
  std::string p;
  grass_element_path(path, &p, element, 1);
  FILE* f = rasterio::open_file(p, mode);
  if (!f) {
    grass_element_path(path, &p, element, 0);
    f = rasterio::open_file(p, mode);
  }
  if (f && found) *found = p;
  return f;
}

}  // namespace

int grass_is_comment_line(const char* line, char prefix) {
  const char* p = line;
  while (*p && blank(*p)) ++p;
  return (*p == '\0' || *p == prefix) ? 1 : 0;
}

int32_t grass_pack_rgb(const int32_t c[3]) {
  // The unsigned cast makes negatives wrap: -1 gives 255, 256 gives 0, so each part stays within
  // its own byte.
  auto m = [](int32_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v) % 256); };
  return m(c[0]) * 65536 + m(c[1]) * 256 + m(c[2]);
}

int grass_rgb_valid(const int32_t c[3]) {
  for (int i = 0; i < 3; ++i)
    if (c[i] < 0 || c[i] > 255) return 0;
  return 1;
}

int grass_color_rule_valid(const int32_t range[2], const int32_t c1[3], const int32_t c2[3]) {
  if (range[0] != 0 && range[1] < range[0]) return 0;
  return grass_rgb_valid(c1) && grass_rgb_valid(c2) ? 1 : 0;
}

int grass_parse_rgb(const char* text, int32_t colour[3]) {
  const char* p = text;
  while (*p == ' ' || *p == '\t') ++p;
  int32_t v[3];
  int n = 0;
  while (n < 3) {
    if (!rasterio::parse_int(p, &v[n])) break;
    if (*p == '-' || *p == '+') ++p;
    while (*p >= '0' && *p <= '9') ++p;
    ++n;
    if (*p != ':') break;
    ++p;
  }
  // Missing parts repeat the last one given: "90" gives 90, 90, 90 and "10:20" gives 10, 20, 20.
  if (n == 0) return 0;
  colour[0] = v[0];
  colour[1] = n == 1 ? v[0] : v[1];
  colour[2] = n == 1 ? v[0] : n == 2 ? v[1] : v[2];
  return 1;
}

int grass_parse_color_rule(const char* line, int32_t range[2], int32_t c1[3], int32_t c2[3]) {
  const char* p = line;
  while (*p && blank(*p)) ++p;
  int colons = 0;
  for (const char* q = p; *q; ++q) colons += *q == ':';
  const char* first = std::strchr(p, ':');
  // With fewer than four colons, two words between the first and second colon show that a second
  // value follows the first colour: "255" and "100" in "0:255 100:0". "5:255:0:0" has one word
  // there and is a single-colour rule.
  bool ramp = colons >= 4;
  if (!ramp && first) {
    const char* second = std::strchr(first + 1, ':');
    if (second) {
      int words = 0;
      bool in_word = false;
      for (const char* q = first + 1; q < second; ++q) {
        if (blank(*q)) in_word = false;
        else if (!in_word) in_word = true, ++words;
      }
      ramp = words >= 2;
    }
  }
  if (ramp) {
    int32_t lo, hi;
    if (!parse_value(p, &lo) || *p != ':' || !grass_parse_rgb(p + 1, c1)) return 0;
    while (*p && !blank(*p)) ++p;
    while (*p && blank(*p)) ++p;
    if (!parse_value(p, &hi) || *p != ':' || !grass_parse_rgb(p + 1, c2)) return 0;
    range[0] = lo;
    range[1] = hi;
    return 1;
  }
  int32_t lo, hi;
  if (!parse_value(p, &lo)) return 0;
  hi = lo;
  // The first hyphen after a number separates, a second one is a sign: "-5--1:200" covers -5 to
  // -1.
  if (*p == '-') {
    ++p;
    if (!parse_value(p, &hi)) return 0;
  }
  if (*p != ':' || !grass_parse_rgb(p + 1, c1)) return 0;
  std::memcpy(c2, c1, 3 * sizeof(int32_t));
  range[0] = lo;
  range[1] = hi;
  return 1;
}

int grass_read_colr(const std::string& path, float* const* ch, int32_t min, int32_t max) {
  std::string where;
  FILE* f = open_element(path, "colr", "rb", &where);
  if (!f) return -1;
  // Without all three channels, or with max below min, nothing is painted, but rules are still
  // parsed and errors reported. Each channel must hold max - min + 1 floats.
  const bool table = ch && ch[0] && ch[1] && ch[2] && max >= min;
  const int64_t count = table ? static_cast<int64_t>(max) - min + 1 : 0;
  for (int c = 0; c < 3 && table; ++c)
    for (int64_t i = 0; i < count; ++i) ch[c][i] = 0.0f;
  std::string line;
  int number = 0;
  while (read_line(f, &line)) {
    ++number;
    if (grass_is_comment_line(line.c_str(), '%')) continue;
    // The null and default colours of a GRASS colour file paint no value.
    const char* s = line.c_str();
    while (blank(*s)) ++s;
    if (std::strncmp(s, "nv:", 3) == 0 || std::strncmp(s, "*:", 2) == 0) continue;
    int32_t range[2], a[3], b[3];
    if (!grass_parse_color_rule(line.c_str(), range, a, b)) {
      rasterio::report(rasterio::text("%s: Parse error on line %d", where.c_str(), number),
                       kModule);
      continue;
    }
    if (!grass_color_rule_valid(range, a, b)) {
      rasterio::report(rasterio::text("%s: Invalid data on line %d", where.c_str(), number),
                       kModule);
      continue;
    }
    if (!table) continue;
    const int64_t lo = std::max<int64_t>(range[0], min), hi = std::min<int64_t>(range[1], max);
    if (hi < lo) continue;
    // Linear from the first colour at the rule's start to the second at its end, both ends
    // exact; a part of the rule outside the range keeps its place on the ramp.
    const double span = static_cast<double>(range[1]) - range[0];
    for (int64_t v = lo; v <= hi; ++v) {
      // t is the first colour's share. For a rule 0..100 running from 200 to 100, with min 50,
      // value 50 gives t = 0.5 and stores 150 / 255 at index 0. A one-value rule has span 0 and
      // takes the first colour. Where rules overlap, the later line wins.
      const double t = span > 0 ? (range[1] - static_cast<double>(v)) / span : 1.0;
      for (int c = 0; c < 3; ++c)
        ch[c][v - min] = static_cast<float>((a[c] * t + b[c] * (1.0 - t)) / 255.0);
    }
  }
  std::fclose(f);
  return 1;
}

int grass_read_cat_labels(const std::string& path, int look_in_cats,
                          const std::function<void(int32_t, const std::string&)>& label) {
  FILE* f = nullptr;
  if (look_in_cats) {
    f = open_element(path, "cats", "r", nullptr);
  } else {
    f = rasterio::open_file(path, "r");
    if (!f) {
      std::string p;
      grass_element_path(path, &p, "cats", 0);
      f = rasterio::open_file(p, "r");
    }
  }
  // Labels are optional: without a file the callback is not called and the result is still 1.
  if (!f) return 1;
  std::string line;
  while (read_line(f, &line)) {
    if (grass_is_comment_line(line.c_str(), '#')) continue;
    size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    const char* p = line.c_str();
    while (*p == ' ' || *p == '\t') ++p;
    int32_t value;
    if (!rasterio::parse_int(p, &value)) continue;  // no category number before the colon
    // Later colons stay in the text: "3:road: paved" gives category 3 and "road: paved", plus the
    // line feed if the line had one.
    std::string text = line.substr(colon + 1);
    // A CR LF line end reads as a line feed.
    if (text.size() >= 2 && text[text.size() - 2] == '\r' && text.back() == '\n')
      text.erase(text.size() - 2, 1);
    label(value, text);
  }
  std::fclose(f);
  return 1;
}
