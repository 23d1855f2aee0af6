// The documents of the application: CRasterImageDoc (the tool dialogs follow the active
// document; the view activated last) and CMarboDoc (opening rasters and pattern-model files,
// the thirteen save formats, redraw requests from the simulation thread, the models that
// listen to the layer, closing and destruction). No toolkit: the desktop interface drives
// these decisions through its widgets, batch mode drives them alone.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "app/app_ports.h"
#include "exchange/vorn_doc.h"

class CDynamicModel;
class CMarboApp;

class CRasterImageDoc : public CVornDoc {
 public:
  CRasterImageDoc() = default;
  // The tool dialogs close with the last document and forget any other.
  ~CRasterImageDoc() override;
  void OnActivate(int activate, CVornView* view) override;

  // Opens the "Raster View Properties" dialog on this document, or brings the open one to the
  // front; "Error creating image display control dialog" when it cannot be made.
  void ShowImageDisplay();
  // The dialog closed: the desktop forgets it. The dialog is the program's one, so this does
  // not depend on the document.
  static void ClearImageDisplay();

  CVornView* m_pLastActiveView = nullptr;
};

// One entry of the Save As list.
struct SaveFormat {
  const char* entry;    // the dialog's text
  const char* pattern;  // its file pattern
  int code;             // writer code (-1: a model file)
  int option;
};
// Entries 1 to 13 in places 0 to 12.
extern const SaveFormat kSaveFormats[13];
// The Save As filter of the file dialog.
std::string save_as_filter();
// The Save As type every Save As dialog preselects: 1 at start, then the type chosen last.
extern int g_nLastSaveAsType;
// The display resolution of the raster views: they draw at reduced resolution when it lies
// between 0 and 1. 1.0 at start.
extern float g_displayResolution;

class CMarboDoc : public CRasterImageDoc {
 public:
  explicit CMarboDoc(CMarboApp* app = nullptr);
  ~CMarboDoc() override;

  int OnNewDocument() override;
  // Writes the document in its save format; the writer's result.
  int OnSaveDocument(const std::string& path) override;
  // Opens a raster or a pattern-model file (by its first word: "Site", "Fractal", "Neutral",
  // "Value"). Mode 0 opens into a new document, 1 reloads into this one. 1 or 0.
  int OpenFile(const std::string& path, int mode) override;
  float ModelScale() const override;
  void OnActivate(int activate, CVornView* view) override;
  void SendImageToSubscribers() override;
  void OnImageReceived(CVornSocket* socket) override;
  // Posts a repaint of the first view while an interactive simulation control exists; marks
  // the layer valid and modified when asked. Safe from the simulation thread.
  void RedrawView(int markChanged) override;

  // What Save does next.
  enum SaveStep { SAVE_WRITE, SAVE_ASK_NAME, SAVE_AS };
  SaveStep NextSaveStep() const;
  // Save As after the dialog was confirmed with a file and a type (1 to 13): the type is
  // stored, the path name becomes the file's name and the folder the working folder. The
  // writer's result.
  int SaveAs(const std::string& chosenPath, int type);
  // May the frame with this many views of the document close? Refuses with a warning while
  // a simulation holds the layer and this is its last view.
  bool CanCloseFrame(size_t viewsOfDocument);

  // Closes that document without asking, or every document for null.
  void CloseDocumentOrAll(CMarboDoc* doc);
  // The Simulate command: activates the simulation control, or creates it on this document;
  // "Error creating simulation control" when it cannot be created.
  void OnSimulate();
  // The simulation control and the probe call it when they close; nothing to do.
  void OnSimulationClosed() {}

  void AddListener(CDynamicModel* model);
  void RemoveListener(CDynamicModel* model);
  const std::vector<CDynamicModel*>& Listeners() const { return m_listeners; }
  // The document's own model of a kind, made on first use; null when not available.
  PatternModel* Model(PatternKind kind);
  // Caches the first view for redraw requests (user-interface thread).
  void CacheViewWindow();

  // Layer tools (app/layer_tools.cpp). Each makes a new layer document named after the tool
  // and this document's title and never changes this layer: 1 when it was made, 0 after a
  // report. AlignLayer puts this layer's cells onto the grid of alignWith's layer;
  // ResizeLayer cuts or extends it to the window of rows bottom..top and columns left..right;
  // RescaleLayer changes its cell size by factor with a RescaleMethod rule.
  int AlignLayer(CRasterDoc* alignWith);
  int ResizeLayer(int bottom, int left, int top, int right);
  int RescaleLayer(double factor, int method, int threshold);

  CMarboApp* m_pApp;
  int m_nSaveFormat = -1;

 private:
  // Enters the table under the path's file part; false when the table is full.
  bool EnterTable(const std::string& path);

  std::unique_ptr<PatternModel> m_models[4];
  std::atomic<CVornView*> m_pViewWindow{nullptr};
  std::vector<CDynamicModel*> m_listeners;
};
