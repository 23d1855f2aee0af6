// What a raster view shows and how: one record per document view (CVornView::m_state). The
// desktop's view widget draws from it and keeps its projection and mouse fields in it, the
// view properties dialog sets its display fields, the Legend reads the cell under the cursor,
// and the JPEG writer reads it with or without a window (batch mode has none), so that every
// reader sees the view as it was last drawn.
//
// User-interface thread (the main thread in batch mode).
#pragma once

#include <cstdint>
#include <string>

// x is the column, y the row (row 0 the southern edge).
struct CellPoint {
  int x = 0;
  int y = 0;
  bool operator==(const CellPoint&) const = default;
};

// A point of the view: a client position in pixels, or a cell (x the column, y the row).
using GlPoint = CellPoint;

struct RasterViewState {
  // Display properties (the view properties dialog sets them); mask, hue and height layers
  // by their names in the document table, empty for none.
  int32_t m_bUseMask = 0;
  int32_t m_nMaskMin = 1;
  int32_t m_nMaskMax = 1;
  std::string m_strMaskName;
  int32_t m_bUseHue = 0;
  int32_t m_nHueMin = 1;
  int32_t m_nHueMax = 1;
  std::string m_strHueName;
  int32_t m_bUseHeight = 0;
  int32_t m_bContinuousDepth = 1;
  int32_t m_nHeightMin = 0;
  int32_t m_nHeightMax = 0;
  std::string m_strHeightName;
  int32_t m_nLayer = 0;
  // Navigation.
  float m_fZoom = 1.0f;
  float m_fPanX = 0.0f;
  float m_fPanY = 0.0f;
  // Projection, set when the view is drawn (0 pixels per cell before the first drawing).
  float m_fCellWidth = 1.0f;
  float m_fCellHeight = 1.0f;
  int32_t m_nClientWidth = 0;
  int32_t m_nClientHeight = 0;
  int32_t m_bFitWidth = 1;
  float m_fPixelsPerCell = 0.0f;
  float m_fCellsPerPixel = 0.0f;  // 0 asks for a new projection
  int32_t m_nProjRows = 0;
  int32_t m_nProjCols = 0;
  int32_t m_bFrameDrawn = 1;
  int32_t m_bRedrawRequested = 0;

  // The client area was resized (in device pixels): a new projection is due.
  void OnSize(int width, int height) {
    m_nClientWidth = width;
    m_nClientHeight = height;
    m_fCellsPerPixel = 0.0f;
  }
  int IsRedrawRequested() const { return m_bRedrawRequested; }
  void SetRedrawRequest(int flag) { m_bRedrawRequested = flag; }

  // Mouse and the three-dimensional display.
  int32_t m_bLeftDown = 0;
  int32_t m_bRightDown = 0;
  GlPoint m_ptLeft, m_ptRight;  // client positions, y downwards
  // The cell under the mouse in the flat display (not clamped); the Legend shows its value.
  GlPoint m_ptCursorCell;
  int32_t m_bMoveMode = 0;
  float m_fDialAngle = 0.0f;  // degrees
  float m_rotation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // column-major
  float m_inverseRotation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  float m_fExaggeration = 1.0f;
  float m_fLightX = 0.0f;
  float m_fLightY = 0.0f;
};
