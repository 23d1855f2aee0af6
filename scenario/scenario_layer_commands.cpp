// The window commands, SET RESOLUTION, ALIGN, RESIZE, RESCALE, CWD, CLOSE, CLOSE ALL, CLOSE
// LAYER, SYSTEM (and MKDIR), SAVE and SAVE JPEG.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/app_ports.h"
#include "app/doc_commands.h"
#include "app/document_manager.h"
#include "app/jpeg_snapshot.h"
#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "raster/raster_doc.h"
#include "runtime/error_report.h"
#include "scenario/scenario_command_list.h"
#include "scenario/scenario_document_commands.h"
#include "scenario/scenario_expr.h"
#include "scenario/scenario_params.h"

namespace {

// The empty name stands for the current document in this lookup. The cast turns a document of
// another class into null, so callers need a single null test for "none" and "wrong kind".
CMarboDoc* current_document() { return dynamic_cast<CMarboDoc*>(find_document_by_name("")); }

CMarboDoc* layer_named(const std::string& name) {
  return dynamic_cast<CMarboDoc*>(find_document_by_name(name));
}

// Without a running command list this counts as a real run, not a dry one.
bool dry_run() { return g_pCurrentScenario && g_pCurrentScenario->m_bDryRun; }

// A layer name as the first parameter; *doc is null when no such layer exists.
int named_layer(CScenarioCommand& c, CMarboDoc** doc, std::string* name) {
  // Returns 0 only when the parameter cannot be evaluated. An unknown layer still gives 1 with a
  // null document, so each caller decides whether that is an error. Callers that do not need the
  // name pass null and the local string takes its place.
  std::string local;
  std::string& n = name ? *name : local;
  if (!scenario_param_string(c, 0, &n)) return 0;
  *doc = layer_named(n);
  return 1;
}

// MINIMIZE, MINIMIZE ALL, MINIMIZE INITIAL STATE, MINIMIZE STATIC, MINIMIZE LAYER and TILE:
// the desktop's windows, as the Window menu's commands move them; in batch mode the desktop
// port has none.
int window_command(CScenarioCommand& c) {
  switch (c.m_code) {
    case SC_CMD_MINIMIZE: desktop_port().MinimizeMainWindow(); return 1;
    case SC_CMD_MINIMIZE_ALL:
      // Without a current document there is nothing to minimize and the command still succeeds;
      // the other branches that need a document do the same.
      if (CMarboDoc* doc = current_document(); doc && doc->m_pApp)
        doc_minimize_all(*doc->m_pApp->m_pDocuments);
      return 1;
    case SC_CMD_MINIMIZE_INITIAL_STATE:
      if (current_document()) doc_minimize_initial_state(model_file_port().Model());
      return 1;
    case SC_CMD_MINIMIZE_STATIC:
      if (current_document()) doc_minimize_static(model_file_port().Model());
      return 1;
    case SC_CMD_MINIMIZE_LAYER: {
      CMarboDoc* doc = nullptr;
      if (!named_layer(c, &doc, nullptr)) return 0;
      if (doc) desktop_port().MinimizeViews(doc);
      return 1;
    }
    case SC_CMD_TILE:
      if (CMarboDoc* doc = current_document(); doc && g_interactive)
        desktop_port().TileWindows(doc);
      return 1;
    default: return 1;
  }
}

int set_resolution(CScenarioCommand& c) {
  double value = 0.0;
  if (!scenario_param_number(c, 0, &value)) return 0;
  // Written as a negated range test so that NaN, for which both comparisons are false, is refused
  // too. A refused value is reported but gives 1; 0 is kept for a parameter that cannot be
  // evaluated.
  if (!(value > 0 && value <= 1)) {
    report_error("Error: display resolution must be in the range [0,1]", nullptr);
    return 1;
  }
  CMarboDoc* doc = current_document();
  if (!doc)
    report_error("Error: can only change display resolution if at least one raster is open",
                 nullptr);
  else if (!doc->FirstView())
    report_error("Error: can only change display resolution if at least one view is open", nullptr);
  else g_displayResolution = static_cast<float>(value);
  return 1;
}

int align(CScenarioCommand& c) {
  std::string name, reference;
  if (!scenario_param_string(c, 0, &name) || !scenario_param_string(c, 1, &reference)) return 0;
  CMarboDoc* doc = layer_named(name);
  // The reference may be a raster document of any class, while the layer that is aligned must be a
  // CMarboDoc. If either is not found, nothing happens and the result is 1.
  CRasterDoc* with = find_document_by_name(reference);
  if (doc && with) doc->AlignLayer(with);
  return 1;
}

int resize(CScenarioCommand& c) {
  CMarboDoc* doc = nullptr;
  int bounds[4];
  if (!named_layer(c, &doc, nullptr)) return 0;
  // All four bounds are evaluated before the layer is touched, so a bad parameter leaves it at its
  // old size.
  for (int i = 0; i < 4; ++i)
    if (!scenario_param_integer(c, 1 + i, &bounds[i])) return 0;
  if (doc) doc->ResizeLayer(bounds[0], bounds[1], bounds[2], bounds[3]);
  return 1;
}

int rescale(CScenarioCommand& c) {
  CMarboDoc* doc = nullptr;
  double factor = 0.0;
  int method = 0;
  // Unlike RESIZE, a layer that is not found makes this command fail. The null test has to stay
  // ahead of the threshold default, which reads the layer's raster.
  if (!named_layer(c, &doc, nullptr) || !scenario_param_number(c, 1, &factor) ||
      !scenario_param_integer(c, 2, &method) || !doc)
    return 0;
  // The threshold is optional. Its default is one above the raster's minimum, so a minimum of 0
  // gives 1; a fourth parameter replaces it.
  int threshold = doc->m_raster.GetMin() + 1;
  if (c.m_params.size() > 3 && !scenario_param_integer(c, 3, &threshold)) return 0;
  doc->RescaleLayer(factor, method, threshold);
  return 1;
}

// The working directory belongs to the whole process, so a change here also moves the base of
// relative paths used by other threads and later commands.
bool change_to(const std::string& folder) { return chdir(folder.c_str()) == 0; }

// Walks the path component by component, making missing folders (never through a shell).
int cwd(CScenarioCommand& c) {
  std::string path;
  if (c.m_params.empty() || !c.m_params[0] ||
      !c.m_params[0]->EvalString(g_pCurrentScenario, &path, 1))
    return 0;
  if (change_to(path)) return 1;
  // A backslash anywhere in the remaining text makes it the separator, otherwise '/' is. The
  // choice is made again for each remainder as the path is consumed.
  auto separator = [](const std::string& rest) {
    return rest.find('\\') != std::string::npos ? '\\' : '/';
  };
  std::string rest = path;
  // A leading separator means an absolute path. Going to the root first lets the loop treat the
  // rest as relative steps.
  if (!rest.empty() && rest[0] == separator(rest)) {
    if (!change_to("/")) {
      report_error("Error: cannot change to root directory: \\", nullptr);
      return 0;
    }
  }
  // For "/data/new" the components are "" (skipped, the root is already current), "data" and
  // "new", each entered before the next is looked at. A trailing separator leaves an empty last
  // component, which is skipped as well. On failure the process stays in the last folder it
  // reached.
  for (;;) {
    const size_t sep = rest.find(separator(rest));
    const std::string component = rest.substr(0, sep);
    if (!component.empty() && !change_to(component)) {
      // EEXIST is not a failure by itself, since the folder may have appeared in the meantime. The
      // second attempt to enter it decides, and it fails if the name belongs to a plain file.
      if ((mkdir(component.c_str(), 0777) != 0 && errno != EEXIST) || !change_to(component)) {
        report_errorf(nullptr, "Error: cannot change to specified directory: %s",
                      component.c_str());
        return 0;
      }
    }
    if (sep == std::string::npos) return 1;
    rest.erase(0, sep + 1);
  }
}

int close_all() {
  // A null argument asks for all documents; CLOSE LAYER passes the document itself to close just
  // that one.
  if (CMarboDoc* doc = current_document()) doc->CloseDocumentOrAll(nullptr);
  return 1;
}

int close_layer(CScenarioCommand& c) {
  CMarboDoc* doc = nullptr;
  if (!named_layer(c, &doc, nullptr)) return 0;
  if (doc) doc->CloseDocumentOrAll(doc);
  return 1;
}

// MKDIR: the folders after "mkdir ", made directly with '\' and '/' both separators. A
// failure is logged, and on the standard error stream where boxes are not shown; the result
// stays 1.
int make_folders(const std::string& text) {
  // The search is limited to position 0, so this is a prefix test: "mkdir a\b" becomes "a\b" and
  // then "a/b". Text without the prefix is taken whole.
  std::string folders = text.rfind("mkdir ", 0) == 0 ? text.substr(6) : text;
  for (char& ch : folders)
    if (ch == '\\') ch = '/';
  std::error_code ec;
  // create_directories also returns false when the folders already exist, so only a set error code
  // counts as failure. An empty name is refused before the call and is reported without a system
  // reason.
  if (folders.empty() || (!std::filesystem::create_directories(folders, ec) && ec)) {
    const std::string message =
        "Error: cannot make folder " + folders + (ec ? ": " + ec.message() : "");
    log_text((message + "\n").c_str());
    echo_message(message.c_str());
  }
  return 1;
}

int system_command(CScenarioCommand& c) {
  std::string text;
  if (!scenario_param_string(c, 0, &text)) return 0;
  // MKDIR shares the command code of SYSTEM and is told apart by this flag. The test must come
  // before std::system, or the text would go to the shell.
  if (c.m_bMakeFolder) return make_folders(text);
  log_text(("SYSTEM: " + text + "\n").c_str());
  // The call blocks until the command has ended, so later script commands can use the files it
  // wrote.
  const int status = std::system(text.c_str());
  (void)status;  // as in every script so far, the command's status is not looked at
  return 1;
}

int save(CScenarioCommand& c) {
  CMarboDoc* doc = nullptr;
  std::string name, file;
  int code = 0, option = 0;
  if (!named_layer(c, &doc, &name) || !scenario_param_string(c, 1, &file) ||
      !scenario_param_integer(c, 2, &code) || !scenario_param_integer(c, 3, &option))
    return 0;
  if (!doc) {
    report_errorf(nullptr, "Error: Cannot find raster named %s to save.", name.c_str());
    return 1;
  }
  // The dry run stops here, after the parameters and the layer have been checked, so it still
  // reports those errors but leaves the document and the disk alone.
  if (dry_run()) return 1;
  // The format and option are kept on the document and stay set even if the write below fails.
  doc->m_nOutputFormat = code;
  doc->m_nOutputOption = option;
  if (!doc->SaveRaster(file.c_str(), code, option))
    report_errorf(nullptr, "Error: Could not save raster %s to file %s.", name.c_str(),
                  file.c_str());
  return 1;
}

int save_jpeg(CScenarioCommand& c) {
  CMarboDoc* doc = nullptr;
  std::string name, file;
  double scale = 0.0;
  if (!named_layer(c, &doc, &name) || !scenario_param_string(c, 1, &file) ||
      !scenario_param_number(c, 2, &scale))
    return 0;
  // The picture is taken from a view, so a layer without one is reported in the same way as a
  // layer that does not exist.
  CVornView* view = doc ? doc->FirstView() : nullptr;
  if (!view) {
    report_errorf(nullptr, "Error: Cannot find raster named %s to save.", name.c_str());
    return 1;
  }
  // In a dry run the four rectangle parameters below are not evaluated, so errors in them appear
  // only in a real run.
  if (dry_run()) return 1;
  doc->m_nOutputFormat = 6;
  doc->m_nOutputOption = 0;
  JpegRect rect;
  // The script gives the rectangle in the order bottom, left, top, right.
  if (!scenario_param_integer(c, 3, &rect.bottom) || !scenario_param_integer(c, 4, &rect.left) ||
      !scenario_param_integer(c, 5, &rect.top) || !scenario_param_integer(c, 6, &rect.right))
    return 0;
  // The desktop repaints a view whose full redraw is pending before it writes; headless views
  // draw nothing, so there is nothing to bring up to date.
  if (!desktop_port().WriteViewJpeg(*view, rect, file, 100, scale))
    report_errorf(nullptr, "Error: Could not save raster %s to file %s.", name.c_str(),
                  file.c_str());
  return 1;
}

}  // namespace

int scenario_layer_command(CScenarioCommand& c, int) {
  switch (c.m_code) {
    case SC_CMD_MINIMIZE:
    case SC_CMD_MINIMIZE_ALL:
    case SC_CMD_MINIMIZE_INITIAL_STATE:
    case SC_CMD_MINIMIZE_STATIC:
    case SC_CMD_MINIMIZE_LAYER:
    case SC_CMD_TILE: return window_command(c);
    case SC_CMD_SET_RESOLUTION: return set_resolution(c);
    case SC_CMD_ALIGN: return align(c);
    case SC_CMD_RESIZE: return resize(c);
    case SC_CMD_RESCALE: return rescale(c);
    case SC_CMD_CWD: return cwd(c);
    // Nothing is closed here. The value differs from the 1 and 0 of the other commands, so the
    // caller can tell that CLOSE was reached.
    case SC_CMD_CLOSE: return -2;
    case SC_CMD_CLOSE_ALL: return close_all();
    case SC_CMD_CLOSE_LAYER: return close_layer(c);
    case SC_CMD_SYSTEM: return system_command(c);
    case SC_CMD_SAVE: return save(c);
    case SC_CMD_SAVE_JPEG: return save_jpeg(c);
    default: return 1;
  }
}
