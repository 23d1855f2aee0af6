// The file stack of a parse.
#include "lang/parse_files.h"

#include <cstring>

#include "runtime/error_report.h"
#include "runtime/safe_file.h"

void parse_copy_text(char* to, size_t size, const char* from) {
  std::snprintf(to, size, "%s", from ? from : "");
}

ParsePush parse_push_file(ParseOpenFile* files, int max, int* top, const char* path, char* message,
                          size_t size) {
  // top is the index of the innermost file, -1 when none is open, so the next free slot is top +
  // 1. With max 3 and top 2 the stack is full.
  if (*top + 1 >= max) {
    std::snprintf(message, size, "Maximum embedded files exceeded while opening file: %s", path);
    return ParsePush::failed;
  }
  if (std::strlen(path) > PARSE_PATH_MAX) {
    std::snprintf(message, size, "File name too long (at most %d characters): %.80s",
                  PARSE_PATH_MAX, path);
    return ParsePush::failed;
  }
  char name[PARSE_PATH_MAX + 1];
  parse_copy_text(name, sizeof name, path);
  for (char* c = name; *c; ++c)
    if (*c == '\\') *c = '/';
  FILE* file = open_regular_file(name);
  if (!file) {
    std::snprintf(message, size, "Cannot open definition file: %s", path);
    return ParsePush::missing;
  }
  std::rewind(file);
  // The slot is taken only once the file is open, so the failure returns above leave top
  // unchanged. The converted copy of the name serves for opening alone.
  ParseOpenFile& slot = files[++*top];
  slot.file = file;
  parse_copy_text(slot.name, sizeof slot.name, path);
  return ParsePush::opened;
}

bool parse_pop_file(ParseOpenFile* files, int* top) {
  if (*top < 0) return false;
  // The file is closed while top still points at it, and the index is lowered last. The name stays
  // in the slot until the next push overwrites it.
  std::fclose(files[*top].file);
  files[*top].file = nullptr;
  --*top;
  return true;
}

void parse_log_missing_file(const char* path) {
  char text[PARSE_PATH_MAX * 4 + 64];
  std::snprintf(text, sizeof text, "Check that file: %s exists, and has read access.\n", path);
  log_text(text);
  log_text("Embedded files MUST have absolute path names, or reside in working directory!\n");
}
