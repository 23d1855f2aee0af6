// Event record files and the scenario record file of the simulation model.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/marbo_model.h"
#include "engine/marbo_util.h"
#include "engine/record_files.h"
#include "expr/func.h"
#include "raster/raster_doc.h"
#include "runtime/error_report.h"
#include "runtime/frame.h"
#include "runtime/handles.h"
#include "runtime/model_text.h"
#include "runtime/safe_file.h"

namespace {

constexpr const char* kEof = "EOF\n";

// errno of the first header or scenario-record line that could not be written, until taken.
int g_emitError = 0;
// Hands over the noted error and clears it, so that it cannot be blamed on the next file. The
// result is never 0: with nothing noted it is EIO, so callers can use 0 for "no error".
int take_emit_error() {
  const int err = g_emitError != 0 ? g_emitError : EIO;
  g_emitError = 0;
  return err;
}

// Only the first failure is kept, since it tells the cause; later lines fail as a consequence.
// Callers learn of a failure through ferror on the file and fetch the reason with take_emit_error.
void emit(FILE* file, const std::string& text) {
  if (!forward_model_text(file, text.c_str()) && g_emitError == 0)
    g_emitError = errno != 0 ? errno : EIO;
}
// One formatted line through the forwarder.
template <typename... Args>
void emit(FILE* file, const char* format, Args... args) {
  char line[512];
  std::snprintf(line, sizeof line, format, args...);
  emit(file, std::string(line));
}

// The open record files, written in place, with the path each was opened under.
std::map<FILE*, std::string>& open_record_files() {
  static std::map<FILE*, std::string> files;
  return files;
}

// Closes a file written in place and reports what went wrong with it, once: a failed write
// (unless those were reported as they happened), a failure at the close, or the file removed
// meanwhile, as "<what> <path>: <why>". True when all went well.
bool close_in_place(FILE* file, const std::string& path, const char* what, const char* module,
                    bool writes_reported) {
  // The stream's error flag has to be read before fclose, after which the stream may not be
  // touched.
  const bool failed_before = std::ferror(file) != 0;
  int err = failed_before ? take_emit_error() : 0;
  // Checked while the file is still open, and only if no write has failed, so that the earlier
  // cause wins.
  if (err == 0 && !still_in_place(file, path)) err = errno;
  // fclose stands first in the condition so that it runs even when an error is already known; its
  // own error counts only if there was none before.
  if (std::fclose(file) != 0 && err == 0) err = errno != 0 ? errno : EIO;
  if (err == 0) return true;
  // Silence applies only to write failures that were already reported. A failed close or a removed
  // file is still announced, and the result is false either way.
  if (!(failed_before && writes_reported))
    report_errorf(module, "%s %s: %s", what, path.c_str(), file_error_text(err).c_str());
  return false;
}

// The message of a file that cannot be opened in place: the other marbo that writes it, else
// the open's own line and why it failed.
void report_open_failure(const char* format, const std::string& path, long holder,
                         const char* module) {
  if (holder != 0) {
    report_error(in_place_busy_text(path, holder).c_str(), nullptr);
    return;
  }
  // errno is saved first because the report that follows may change it.
  const int err = errno;
  report_errorf(module, format, path.c_str());
  report_errorf(nullptr, "Could not write %s: %s", path.c_str(), file_error_text(err).c_str());
}

// The entry's data is an array of fixed-size names: element 0 is the file path and elements 1
// onwards are the field names. ownsData holds the number of elements, so 4 means a path and three
// fields.
const char (*record_names(const RegistryEntry* e))[FUNC_NAME_SIZE] {
  return static_cast<const char(*)[FUNC_NAME_SIZE]>(e->data);
}

void write_header(LandscapeEvent* event, const RegistryEntry* e, FILE* file, int runs,
                  double length) {
  // The record kind is stored as the difference of the two bounds: a lower bound of 3 and an upper
  // bound of 1 give kind 2. The comparisons below rely on the numeric order of the kinds.
  const int kind = static_cast<int>(e->lowerBound - e->upperBound);
  const int fields = lse_record_field_count(e);
  const Registry* reg = event->registry;
  if (kind == LSE_RECORD_MAX) {
    emit(file, "Event Name: %s\n", event->name);
    emit(file, "ModelSize Rows : %d Cols : %d\n", reg->rows, reg->cols);
    emit(file, "Simulation Runs : %d\n", runs);
    emit(file, "Simulation Start : 0.0\n");
    emit(file, "Simulation Length : %f\n", length);
    emit(file, "Number of Layers: %d\n", reg->numLayers);
    for (int i = reg->layerStart; i < reg->layerStart + reg->numLayers; ++i)
      emit(file, "   Layer: %s\n", reg->entries[i].name);
    emit(file, "Number of Fields : %d\n", fields);
  } else if (kind == LSE_RECORD_NETICA) {
    emit(file, "//~->[CASE-1]->~\n");
  }
  std::string columns;
  // Kinds up to LSE_RECORD_RAW carry a cell position, the aspatial kind only id, run and time;
  // other kinds start directly with the event's own fields.
  if (kind <= LSE_RECORD_RAW) columns = "RECORD_ID\tSIM_RUN\tTIME\tROW\tCOL";
  else if (kind == LSE_RECORD_ASPATIAL) columns = "RECORD_ID\tSIM_RUN\tTIME";
  for (int f = 1; f <= fields; ++f) {
    // The first field needs a tab only if fixed columns precede it. Fields a and b become "TIME,
    // a, b" with tabs between for an aspatial record, but just "a, b" for a kind without fixed
    // columns.
    if (f > 1 || kind <= LSE_RECORD_ASPATIAL) columns += '\t';
    columns += lse_record_field(e, f);
  }
  columns += '\n';
  // Passed as a string, the column line skips the 512-byte line buffer of the formatting emit, so
  // many fields cannot cut it short.
  emit(file, columns);
  forward_model_text(file, kEof);
}

}  // namespace

int lse_record_count(const LandscapeEvent* event) {
  return event && event->registry ? event->registry->numOutputs : 0;
}

// Outputs lie side by side in the registry's entries, starting at outputStart. Since the count is
// 0 for a null event or registry, the range check covers those cases too and gives null.
RegistryEntry* lse_record_entry(const LandscapeEvent* event, int i) {
  if (i < 0 || i >= lse_record_count(event)) return nullptr;
  return &event->registry->entries[event->registry->outputStart + i];
}

const char* lse_record_path(const RegistryEntry* e) {
  return e && e->data && e->ownsData > 0 ? record_names(e)[0] : "";
}

// One less than the stored names, as the path takes the first place; 0 when there are no names or
// only a path.
int lse_record_field_count(const RegistryEntry* e) {
  return e && e->data && e->ownsData > 1 ? e->ownsData - 1 : 0;
}

// Fields are numbered from 1, matching their place after the path; a number out of range gives an
// empty string.
const char* lse_record_field(const RegistryEntry* e, int field) {
  if (field < 1 || field > lse_record_field_count(e)) return "";
  return record_names(e)[field];
}

// File ids live in the frame's output slot, indexed by the entry's subIndex. 0.0 means that no
// file is open, and is also the answer when the event has no frame or slot yet.
double lse_record_file_id(const LandscapeEvent* event, int i) {
  const RegistryEntry* e = lse_record_entry(event, i);
  if (!e || !event->frame || !event->frame->slots[VAR_CODE_OUTPUTS]) return 0.0;
  return frame_double_slot(event->frame, VAR_CODE_OUTPUTS)[e->subIndex];
}

void lse_set_record_file_id(LandscapeEvent* event, int i, double id) {
  const RegistryEntry* e = lse_record_entry(event, i);
  if (!e || !event->frame || !event->frame->slots[VAR_CODE_OUTPUTS]) return;
  frame_double_slot(event->frame, VAR_CODE_OUTPUTS)[e->subIndex] = id;
}

// Returns 1 on success and -1 on failure. The frame is checked first because the new id must be
// stored there; without it the file could not be found again for closing.
int lse_open_record_file(LandscapeEvent* event, int i, int runs, double length, int force_create) {
  if (!event || !event->frame || !event->frame->slots[VAR_CODE_OUTPUTS]) return -1;
  const RegistryEntry* e = lse_record_entry(event, i);
  if (!e) return -1;
  const char* path = lse_record_path(e);
  struct stat st;
  // An existing regular file is continued in append mode without a second header, so records of
  // several simulations can gather in it. force_create makes it count as new.
  const bool exists = !force_create && ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
  long holder = 0;
  FILE* file = open_in_place(path, exists ? "a" : "w", &holder);
  if (!file) {
    report_open_failure(exists ? "Could not open record file %s for append access."
                               : "Could not open record file %s for write access.",
                        path, holder, nullptr);
    return -1;
  }
  if (!exists) {
    write_header(event, e, file, runs, length);
    // A header cut short would have later runs append to a broken file: none is left.
    if (std::ferror(file)) {
      report_errorf(nullptr, "Could not write record file %s: %s", path,
                    file_error_text(take_emit_error()).c_str());
      std::fclose(file);
      ::unlink(path);
      return -1;
    }
  }
  const double id = handle_create(HandleType::RecordFile, file);
  if (id == 0.0) {
    std::fclose(file);
    return -1;
  }
  // The path is kept beside the stream because lse_close_record_files needs it to check that the
  // file is still in place and to name it in a message.
  open_record_files()[file] = path;
  lse_set_record_file_id(event, i, id);
  return 1;
}

int lse_report_records(LandscapeEvent* event, FILE* file, int first_id) {
  if (!file) return 1;
  const int n = lse_record_count(event);
  for (int i = 0; i < n; ++i) {
    RegistryEntry* e = lse_record_entry(event, i);
    const int fields = lse_record_field_count(e);
    emit(file, "\t\tRecord Filename: %s\n", lse_record_path(e));
    emit(file, "\t\tRecord Identifier: %d\n", first_id + i);
    // The identifier written to the scenario record is also stored in the entry's numChannels, so
    // this call changes the registry as well as the file.
    e->numChannels = first_id + i;
    emit(file, "\t\t\tNumber of Fields : %d\n", fields);
    for (int f = 1; f <= fields; ++f) emit(file, "\t\t\t\t%s\n", lse_record_field(e, f));
  }
  return 1;
}

int lse_close_record_files(LandscapeEvent* event, int) {
  const int n = lse_record_count(event);
  for (int i = 0; i < n; ++i) {
    const double id = lse_record_file_id(event, i);
    // Files never opened, or already closed by an earlier call, have id 0.0, which makes closing
    // twice harmless.
    if (id == 0.0) continue;
    // A shared file is closed by its first holder; the others find its id released.
    if (FILE* file = static_cast<FILE*>(handle_take(id, HandleType::RecordFile))) {
      auto& files = open_record_files();
      auto it = files.find(file);
      if (it == files.end()) {
        std::fclose(file);
      } else {
        // A write that failed during the run was reported then.
        close_in_place(file, it->second, "Could not write record file", nullptr, true);
        files.erase(it);
      }
    }
    // Cleared for every holder of a shared file, not just the one that closed it, so that no stale
    // id is left in the frame.
    lse_set_record_file_id(event, i, 0.0);
  }
  return 1;
}

int CMarboModel::MissingEvent(const std::string& file) const {
  return marbo_failf("Missing landscape event for file: %s", file.c_str());
}

// An event file without a recorded state counts as not in use, just like one switched off.
bool CMarboModel::InUse(const std::string& file) const {
  auto state = m_eventFileStates.find(file);
  return state != m_eventFileStates.end() && state->second != MARBO_EVENT_OFF;
}

int CMarboModel::WriteScenarioRecord(int runs, double length) {
  long holder = 0;
  FILE* file = open_in_place(m_strRecordFile, "w", &holder);
  if (!file) {
    report_open_failure("Could not open scenario record file %s for write access.",
                        m_strRecordFile, holder, "LSE");
    return 0;
  }
  // A failed header keeps what was written so far.
  auto done = [&](int result) {
    // Once the file is open, each return goes through done, so that it gets closed. A failed close
    // turns success into 0, while a failure passed in stays a failure.
    const bool closed = close_in_place(file, m_strRecordFile, "Could not write", "LSE", false);
    return result == 1 && !closed ? 0 : result;
  };
  emit(file, "MARBO Scenario Name: %s\n", m_strName.c_str());
  emit(file, "Model Size Rows : %d Cols : %d\n", m_nRows, m_nCols);
  emit(file, "Simulation Runs : %d\n", runs);
  emit(file, "Simulation Start : 0.0\n");
  emit(file, "Simulation Length : %f\n", length);

  // A variable is a spatial constant when it has an input view but no assigned output view: the
  // model reads it and has no layer to write it to.
  auto spatial_constant = [&](const std::string& variable, const std::string& view) {
    if (!marbo_assigned(view)) return false;
    auto out = m_outputViewMap.find(variable);
    return out == m_outputViewMap.end() || !marbo_assigned(out->second);
  };
  int constants = 0;
  // The count comes before the list in the file, so the map is walked twice with the same test;
  // each true adds 1.
  for (const auto& [variable, view] : m_inputViewMap) constants += spatial_constant(variable, view);
  emit(file, "Number of Spatial Constants: %d\n", constants);
  emit(file, "\tVarName\t\tViewName\tInitialStateFilename\n");
  for (const auto& [variable, view] : m_inputViewMap) {
    if (!spatial_constant(variable, view)) continue;
    CRasterDoc* doc = find_document_by_name(view);
    if (!doc)
      return done(
          marbo_failf("Setting up output record for variable %s: Cannot locate input viewname: %s",
                      variable.c_str(), view.c_str()));
    emit(file, "\t%s\t\t%s\t%s\n", variable.c_str(), view.c_str(), doc->m_strPath.c_str());
  }

  int variables = 0;
  for (const auto& [variable, view] : m_outputViewMap) variables += marbo_assigned(view);
  emit(file, "Number of Spatial Variables: %d\n", variables);
  emit(file, "\tVarName\t\tViewName\tInitialStateFilename\tMinValue\tMaxValue\n");
  for (const auto& [variable, view] : m_outputViewMap) {
    if (!marbo_assigned(view)) continue;
    CRasterDoc* out = find_document_by_name(view);
    if (!out)
      return done(
          marbo_failf("Setting up output record for variable %s: Cannot locate output viewname: %s",
                      variable.c_str(), view.c_str()));
    // The initial state's file takes precedence over the output's own. With neither path known,
    // "none" fills the column so that the row keeps its five values.
    std::string path = out->m_strPath;
    auto in = m_inputViewMap.find(variable);
    if (in != m_inputViewMap.end() && marbo_assigned(in->second)) {
      CRasterDoc* doc = find_document_by_name(in->second);
      if (!doc)
        return done(marbo_failf(
            "Setting up output record for variable %s: Cannot locate initial state viewname: %s",
            variable.c_str(), in->second.c_str()));
      path = doc->m_strPath;
    }
    if (path.empty()) path = "none";
    emit(file, "\t%s\t\t%s\t%s\t%d\t%d\n", variable.c_str(), view.c_str(), path.c_str(),
         out->m_raster.GetMin(), out->m_raster.GetMax());
  }

  emit(file, "Number of Landscape Events: %d\n", static_cast<int>(m_eventFiles.size()));
  int id = 0;
  const int listed = EachEventInUse([&](LandscapeEvent* event) {
    const int records = lse_record_count(event);
    emit(file, "\tEventName: %s\tNumRecordFiles: %d\n", event->name, records);
    lse_report_records(event, file, id);
    // Identifiers run on across events: if the first event has two record files, they get 0 and 1,
    // and the next event starts at 2.
    id += records;
    return 1;
  });
  // Stopping here leaves the file without its closing EOF line.
  if (!listed) return done(0);
  forward_model_text(file, kEof);
  return done(1);
}

// Returns 1 when each record variable of the events in use has a file id. On failure, files opened
// so far stay open; BeginSimulation then calls EndRun, where run -1 leads to closing them.
int CMarboModel::OpenRecordFiles(int runs, double length) {
  struct Opened {
    const LandscapeEvent* event;
    int index;
  };
  std::vector<Opened> opened;
  return EachEventInUse([&](LandscapeEvent* event) {
    const int n = lse_record_count(event);
    for (int i = 0; i < n; ++i) {
      const char* path = lse_record_path(lse_record_entry(event, i));
      // Record variables that name one path (in any event in use) share one open file.
      double shared = 0.0;
      // Paths are compared as plain text. If two events both name out.txt, the second takes over
      // the first one's id: the header is written once, and the file is not opened for writing a
      // second time.
      for (const Opened& o : opened)
        if (std::strcmp(lse_record_path(lse_record_entry(o.event, o.index)), path) == 0) {
          shared = lse_record_file_id(o.event, o.index);
          break;
        }
      if (shared != 0.0) lse_set_record_file_id(event, i, shared);
      else if (lse_open_record_file(event, i, runs, length, m_bResetRecordFiles) != 1) return 0;
      opened.push_back({event, i});
    }
    return 1;
  });
}
