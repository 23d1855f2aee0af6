// The document menu's commands that do their work directly (closing, minimising and tiling
// windows, reloading the dynamic model, the model report, the one neutral dialog per
// document), each decision a plain function that a test reaches without a window. The
// windows themselves are the desktop port's.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/desktop_port.h"

class CMarboApp;
class DocumentManager;
class CMarboDoc;
class CMarboModel;

// Model variable -> view name ("<unassigned>" for none).
using DocViewMap = std::map<std::string, std::string>;

// Minimize Initial State: the input views of the variables that also have an assigned output
// view, in the input map's order. Minimize Static: every assigned input view.
std::vector<std::string> initial_state_views(const DocViewMap& input, const DocViewMap& output);
std::vector<std::string> static_views(const DocViewMap& input);

// Tile: the model aspect is cols / rows of the overrides when both are set (not -1), else of
// the layer; the window aspect is width / height of the client area (1.0 for a height of 0).
// Side by side when the window aspect exceeds the model aspect, else one above the other.
enum class TileOrientation { SideBySide, Stacked };
double tile_model_aspect(int colsOverride, int rowsOverride, int layerCols, int layerRows);
double tile_window_aspect(int clientWidth, int clientHeight);
TileOrientation tile_orientation(double modelAspect, double windowAspect);

// The places of count windows in a client area: side by side, one column each; stacked, one
// row each. The last column (row) takes what the division leaves.
struct TileRect {
  int x, y, width, height;
  bool operator==(const TileRect&) const = default;
};
std::vector<TileRect> tile_rects(TileOrientation orientation, int count, int clientWidth,
                                 int clientHeight);

// The commands. Each runs on the user-interface thread.
// Minimize All: every open document, the last made first.
void doc_minimize_all(const DocumentManager& documents);
// Minimize Initial State / Static over the model's view maps (nothing without a model).
void doc_minimize_initial_state(const CMarboModel* model);
void doc_minimize_static(const CMarboModel* model);
// Reload (toolbar only): refused with "Cannot reload a dynamic model while a simulation is
// running" while running; else the model is reset and set up again ("Error setting up MARBO
// model. Cannot setup model as specified" when that fails). The probe refreshes in both
// cases. Returns 1 when the model was set up, 0 otherwise.
int doc_reload_model(bool simulationRunning);
// Neutral Model: "Cannot create more than one neutral model per raster view" while the
// document's neutral dialog is open; else the dialog, "Error creating neutral model dialog"
// when it cannot be made.
void doc_neutral_model(CMarboDoc* doc);
// The message of a dialog that cannot be made ("Error creating histogram dialog", ...); null
// for the modal dialogs, which report nothing of their own.
const char* doc_dialog_failure(DesktopDialog dialog);
// A dialog command of the table: the dialog on the document, with its creation message when
// it cannot be made.
void doc_open_dialog(DesktopDialog dialog, CMarboDoc* doc);
// Marbo Model: the setup dialog, then the probe shows the model as it now is.
void doc_marbo_model(CMarboDoc* doc);
// Simulation Probe: raised, or made on the document ("Error creating simulation probe").
void doc_simulation_probe(CMarboDoc* doc);
// Model Report: the dynamic model writes its report files.
void doc_model_report();
