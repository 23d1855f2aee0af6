// The document menu's commands that do their work directly (minimising and tiling windows,
// reloading the dynamic model, the model report), each decision a plain function that a test
// reaches without a window. The windows themselves are the desktop port's.
#pragma once

#include <map>
#include <string>
#include <vector>

class CMarboApp;
class DocumentManager;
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
// Model Report: the dynamic model writes its report files.
void doc_model_report();
