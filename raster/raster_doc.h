// The raster half of every document: one layer, the document's names, the display-refresh
// settings of a running model and the periodic output of the layer to numbered files; and the
// document table through which every part of the program finds a layer by name.
#pragma once

#include <cstdint>
#include <string>

#include "raster/raster.h"
#include "runtime/non_copyable.h"

class CGlobalVar;

// Places in the document table.
inline constexpr int kMaxDocuments = 100;

class CRasterDoc : NonCopyable {
 public:
  CRasterDoc();
  // Leaves the document table.
  virtual ~CRasterDoc();

  // Enters the table under the path's file part (unless skipTable), names the document after
  // the path and reads the file into the layer. 1 or 0.
  virtual int LoadRaster(const char* path, int skipTable, float scale);
  // Repaints the view; the application's document overrides it.
  virtual void RedrawView(int markChanged);

  // Enters the table under the name and makes a 100 x 100 int8 layer of zeros. 1 or 0.
  int InitNewImage(const char* name);
  // CSRaster::WriteFile of the layer. A GRASS map of a float layer that rounded cells says how
  // many in one warning line (the log, and the echo stream where boxes are not shown).
  int SaveRaster(const char* path, int format, int option, int64_t* rounded = nullptr);
  // Checks and completes m_strOutputPath; on success arms the periodic output. 1 or 0.
  int SetOutputPath(int fileGiven, int unchecked);

  // Appends this document under the path's file part and returns that name; "" after a
  // message when the table is full.
  std::string AddToDocumentTable(const std::string& path);
  static CRasterDoc* FindByName(const std::string& name);
  static int IndexOfName(const std::string& name);
  // Renames the place of oldName (this document's first place for ""). 1 or 0 after a box.
  int Rename(const std::string& oldName, const std::string& newName);

  CSRaster m_raster;
  double m_dRefreshFrequency = 365.25;
  double m_dRefreshInterval = 0.0;
  int32_t m_bPainted = 0;
  int32_t m_nOutputState = 0;  // 0 none, 1 armed, 2 writing
  double m_dOutputPeriod = 0.0;
  CGlobalVar* m_pOutputPeriodVar = nullptr;
  std::string m_strOutputPath;
  int32_t m_nOutputFormat = 0;
  int32_t m_nOutputOption = 0;
  int32_t m_nOutputCount = 0;
  std::string m_strPath;
  std::string m_strFileName;
  std::string m_strDescription;
  int32_t m_nLockCount = 0;
};

int get_document_count();
// Grows by one whenever a place of the table is added, removed or renamed: a view that keeps
// layers it found by name looks again only when it moved.
uint64_t document_table_generation();
// Null on an empty table; "" gives the document in the last place; otherwise the first place
// whose name matches exactly.
CRasterDoc* find_document_by_name(const std::string& name);
// The layer of the first place of exactly that name; null for "" or no such place (the mask,
// hue and height layers a view names).
const CSRaster* find_layer_by_name(const std::string& name);
// The name of place index + 1, "" outside the table.
std::string get_document_name(int index);
// The index of the first place with that exact name, or -1.
int find_document_index(const std::string& name);

// One periodic output of the layer: writes <path>_<run>_<count> (the numbers before the last
// dot of the path) and schedules the next one. Flag -1 or 3 re-arms the output. 1, or 0 when
// the file could not be written (no further output this run).
int raster_output_callback(CRasterDoc* doc, int flag);
// The same as a scheduler handler, its data being the document.
int32_t raster_output_event(void* doc, int32_t flag);
