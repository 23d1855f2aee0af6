// The stack of files one parse reads (the outermost file and the files it includes, the
// innermost on top), shared by the landscape-event and the model-file drivers.
#pragma once

#include <cstddef>
#include <cstdio>

inline constexpr int PARSE_MAX_OPEN_FILES = 3;  // the outermost file included
inline constexpr int PARSE_PATH_MAX = 199;      // characters of a file name

struct ParseOpenFile {
  FILE* file;
  char name[PARSE_PATH_MAX + 1];
};

enum class ParsePush { opened, failed, missing };

// Opens path (a backslash read as a folder separator) as the new top of files[0..max) and
// keeps its name as given. On failure nothing is pushed and message holds why: the stack is
// full or the name too long (failed), or the file does not open (missing).
ParsePush parse_push_file(ParseOpenFile* files, int max, int* top, const char* path, char* message,
                          size_t size);
// Closes the top file; false when none is open.
bool parse_pop_file(ParseOpenFile* files, int* top);
// The hint logged after a file that does not open.
void parse_log_missing_file(const char* path);
// Copies from (null: "") into to, cut to size.
void parse_copy_text(char* to, size_t size, const char* from);
