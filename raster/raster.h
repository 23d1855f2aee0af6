// The raster layer: rows by columns, each cell holding m_nLayers values of one RasterCellType,
// with a georeference, a colour table over an integer value range and a legend. Cells live in
// private memory or in a named shared-memory block.
//
// Storage: value l of cell (r, c) is element (r * cols + c) * layers + l; row 0 is the southern
// edge.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "raster/georeference.h"
#include "raster/legend.h"
#include "raster/lut.h"
#include "runtime/cell_types.h"
#include "runtime/shared_memory.h"

class CArchive;

// The error that CSRaster::ReadFile reports for a file of no format it reads.
extern const char* const kRasterUnrecognised;

class CSRaster : public CGeoreference, public CLut {
 public:
  CSRaster();
  ~CSRaster();
  CSRaster(const CSRaster&) = delete;
  CSRaster& operator=(const CSRaster&) = delete;

  // Archive form of the whole layer, its colour table and whether its minimum marks no-data
  // cells (HasNoDataCells) included.
  void Serialize(CArchive& ar, int network) override;
  // Reads any supported raster file; scale multiplies every value read. 1 or 0.
  virtual int ReadFile(const char* path, float scale);
  // Writes by write code (0 GRASS binary, 2 and 3 ARC ASCII, 4 and 5 ERDAS, 7 PPM, 8 GIF);
  // option is the compressed flag of GRASS binary output. 1 or 0. *rounded (when given)
  // receives how many float cells a GRASS binary map rounded to whole numbers.
  int WriteFile(const char* path, int code, int option, int64_t* rounded = nullptr);

  // Used by the constructor: dimensions, one value per cell, range 0..1, private, then Allocate.
  int Init(int rows, int cols, RasterCellType cellType);
  // (Re)creates the cells for the current dimensions, cell type and sharing state; rebuilds the
  // colour table and re-binds the legend. 1, or 0 (a zero size gives 0 without a message).
  int Allocate();
  // Stores value, converted to the cell type, in every element; 0.0 clears every byte.
  int Fill(double value);
  // Smallest and largest element as integers (reals truncated); the range is not changed.
  void GetMinMax(int* min, int* max) const;
  // 0 outside the raster, for a layer index outside 0..layers - 1, or without cells.
  int GetCell(int row, int col, int layer) const;
  int GetCell(int row, int col) const { return GetCell(row, col, 0); }
  void SetCell(int row, int col, int layer, int value);
  void SetCell(int row, int col, int value) { SetCell(row, col, 0, value); }
  // Offers the cells under a name (int32 cells in a new block) or takes them back privately.
  int ShareMemory(int share, const std::string& name);
  // Attaches to another process's block (taking its size and range) or copies it privately.
  int MapSharedMemory(int attach, const std::string& name);

  // Converts a private layer's cells in place to another cell type.
  int ChangeCellType(RasterCellType newType);
  // Makes this layer a full copy of the source (not its sharing, labels or no-data value).
  int CopyFrom(const CSRaster& source);
  // Copies the cells of a layer of the same rows, columns and cell type.
  int CopyCells(const CSRaster& source);

  unsigned GetRows() const { return m_nRows; }
  unsigned GetCols() const { return m_nCols; }
  unsigned GetLayers() const { return m_nLayers; }
  void SetDimensions(unsigned rows, unsigned cols) {
    m_nRows = rows;
    m_nCols = cols;
  }
  void SetLayers(unsigned n) { m_nLayers = n; }
  RasterCellType GetCellType() const { return m_nCellType; }
  // Does not touch the bytes per cell; Allocate derives them.
  void SetCellType(RasterCellType type) { m_nCellType = type; }
  void* GetData() const { return m_pCells; }
  CLegend* GetLegend() { return &m_legend; }
  SharingState GetShareMode() const { return m_nShareMode; }
  const std::string& GetShareName() const { return m_strShareName; }
  int IsValid() const { return m_bValid; }
  void SetValid(int flag) { m_bValid = flag; }
  int IsModified() const { return m_bModified; }
  void SetModified(int flag) { m_bModified = flag; }
  int GetNoData() const { return m_nNoData; }
  void SetNoData(int value) { m_nNoData = value; }
  // Set when the layer was read from a file with no-data cells, which then hold the range
  // minimum; the writers declare that minimum as no-data only then (otherwise a value below
  // every cell), so a layer's real minimum is never lost on a save.
  int HasNoDataCells() const { return m_bNoDataCells; }
  void SetNoDataCells(int flag) { m_bNoDataCells = flag; }
  size_t GetByteLength() const { return m_nByteLength; }
  unsigned GetBytesPerCell() const { return m_nBytesPerCell; }

  // The painting view raises the busy flag while it reads the cells. Raising it waits while
  // the cells are being reallocated, and reallocation waits while it is raised; cell reads and
  // writes take no lock.
  int IsBusy() const;
  void SetBusy(int flag);

  double GetInitialValue() const { return m_dInitialValue; }
  void SetInitialValue(double v) { m_dInitialValue = v; }

  double GetNSExtent() const { return m_dNorth - m_dSouth; }
  double GetEWExtent() const { return m_dEast - m_dWest; }
  double GetNSResolution() const { return (m_dNorth - m_dSouth) / m_nRows; }
  double GetEWResolution() const { return (m_dEast - m_dWest) / m_nCols; }

  // Elements actually held: rows * cols * layers, bounded by the block.
  size_t GetElementCount() const;

 private:
  // The no-data value the GRASS and ARC ASCII writers declare (see HasNoDataCells).
  int32_t NoDataForWriting() const;

  // Holds off painters (and other reallocations) for the lifetime of the guard; waits for a
  // painting view first. One thread may nest guards.
  class ReallocGuard {
   public:
    explicit ReallocGuard(CSRaster& r);
    ~ReallocGuard();

   private:
    CSRaster& m_r;
  };

  // What a sharing change puts back when it fails.
  struct Storage {
    void* cells;
    CSharedImage* image;
    SharingState mode;
    RasterCellType cellType;
    unsigned bytesPerCell;
    size_t byteLength;
    unsigned rows, cols, layers;
    int min, max;
    int32_t valid, modified;
    std::string name;
  };
  Storage TakeStorage();
  void RestoreStorage(const Storage& s);
  static void ReleaseStorage(Storage& s);
  int CopyBlockPrivately();
  // Moves the cells into a named block as int32 cells: one this process offers (mode
  // SHARE_OFFERED; the cells are copied over) or another's (SHARE_EXTERNAL). 1, or 0 with the
  // old storage back.
  int EnterShareMode(SharingState mode, const std::string& name);
  void CopyAsInt32(const void* cells, RasterCellType type, size_t n);
  void ReleaseCells();

  unsigned m_nRows;
  unsigned m_nCols;
  unsigned m_nLayers;
  double m_dInitialValue;
  RasterCellType m_nCellType;
  int32_t m_bValid;
  int32_t m_bModified;
  int32_t m_bBusy;
  CLegend m_legend;
  int32_t m_nNoData;
  int32_t m_bNoDataCells;
  SharingState m_nShareMode;
  CSharedImage* m_pSharedImage;
  std::string m_strShareName;
  size_t m_nByteLength;
  void* m_pCells;
  unsigned m_nBytesPerCell;

  mutable std::mutex m_busyMutex;
  std::condition_variable m_busyCv;
  std::thread::id m_reallocOwner;
  int m_nReallocDepth;  // nested reallocations of one thread
};
