// The layer's side of raster files: recognising a file's format, sizing and typing the layer
// for it, and handing a header built from the layer to the writer of a write code.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "raster/formats/arc_ascii.h"
#include "raster/formats/arcgrid.h"
#include "raster/formats/erdas.h"
#include "raster/formats/format_io.h"
#include "raster/formats/grass.h"
#include "raster/formats/grass_colr.h"
#include "raster/grass_cats.h"
#include "raster/pictures.h"
#include "raster/formats/raster_header.h"
#include "raster/raster.h"
#include "runtime/error_report.h"

namespace {

RasterCellType narrowest_int_type(int32_t min, int32_t max) {
  if (min >= -128 && max <= 127) return RASTER_INT8;
  if (min >= -32768 && max <= 32767) return RASTER_INT16;
  return RASTER_INT32;
}

int fail(const char* message) {
  report_error(message, nullptr);
  return 0;
}

}  // namespace

int CSRaster::ReadFile(const char* path_text, float scale) {
  const std::string path = path_text ? path_text : "";
  int32_t nodata = -1;
  GrassReclass reclass;
  RasterHeader header;
  init_raster_header(&header);
  header.float_flag = 0;
  int32_t kind = RASTER_KIND_GRASS_BINARY;
  int32_t min = 0, max = 0;
  bool no_data_cells = false;

  auto shape = [&](RasterCellType type) {
    m_nRows = static_cast<unsigned>(header.rows);
    m_nCols = static_cast<unsigned>(header.cols);
    m_nLayers = 1;
    m_nCellType = type;
    Set(header.north, header.south, header.west, header.east, header.projection, header.zone);
  };

  bool grass_or_arc = false;
  if (arc_read_header(path, &header, &nodata) == 1) {
    kind = RASTER_KIND_ARC_ASCII;
    grass_or_arc = true;
  } else if (grass_read_cellhd(path, &header, &kind, &reclass) == 1) {
    grass_or_arc = true;
  }

  if (grass_or_arc) {
    if (!raster_size_valid(header.rows, header.cols)) return fail("Problem Initializing GRASS or ARC raster");
    if (grass_read_min_max(path, &min, &max, &header, kind, &reclass, nodata, scale) != 1)
      return fail("Error reading GRASS data: min_max");
    shape(header.float_flag ? RASTER_FLOAT32 : narrowest_int_type(min, max));
    SetRange(min, max);
    SetColourDisplay(1);
    if (!Allocate()) return fail("Problem Initializing GRASS or ARC raster");
    if (grass_read_raster(path, m_pCells, header, kind, &reclass, nodata, scale, m_nCellType, min) != 1)
      return fail("Error reading GRASS data");
    grass_free_reclass(&reclass);
    if (kind == RASTER_KIND_ARC_ASCII) nodata = -1;
    no_data_cells = header.null_cells != 0;
  } else if (erdas_get_georef(path, &header) == 1) {
    if (!raster_size_valid(header.rows, header.cols)) return fail("Problem Initializing ERDAS raster");
    if (erdas_read_min_max(path, 1, &min, &max, scale) != 1) return fail("Error reading ERDAS data: min_max");
    shape(narrowest_int_type(min, max));
    SetRange(min, max);
    SetColourDisplay(1);
    if (!Allocate()) return fail("Problem Initializing ERDAS raster");
    ErdasHeader erdas;
    erdas_init_header(&erdas);
    if (erdas_read_band(path, 1, &erdas, m_pCells, scale, m_nCellType) != 1) return fail("Error reading ERDAS data");
  } else {
    if (arcgrid_read_header(path, &header) != 1) {
      fail("Cannot read Raster file");
      const std::string reason = grass_refusal_reason(path);
      if (!reason.empty()) rasterio::log(reason + "\n");
      return 0;
    }
    if (!raster_size_valid(header.rows, header.cols)) return fail("Problem Initializing Image");
    shape(header.float_flag ? RASTER_FLOAT32 : RASTER_INT32);
    SetRange(0, -1);
    SetColourDisplay(0);
    if (!Allocate()) return fail("Problem Initializing Image");
    nodata = -1;
    if (arcgrid_read_data(path, m_pCells, header, nodata) != 1) return fail("Error reading ARC GRID (binary) data");
    const size_t n = static_cast<size_t>(m_nRows) * m_nCols;
    if (scale != 1.0f) {
      if (m_nCellType == RASTER_FLOAT32) {
        float* p = static_cast<float*>(m_pCells);
        for (size_t i = 0; i < n; ++i) p[i] *= scale;
      } else {
        int32_t* p = static_cast<int32_t*>(m_pCells);
        for (size_t i = 0; i < n; ++i) p[i] = rasterio::clamp_int32(static_cast<float>(p[i]) * scale);
      }
    }
    min = cell_read_int(m_pCells, m_nCellType, 0);
    max = min;
    for (size_t i = 1; i < n; ++i) {
      const int32_t v = cell_read_int(m_pCells, m_nCellType, i);
      if (v < min) min = v;
      if (v > max) max = v;
    }
    m_nNoData = nodata;
    SetRange(min, max);
    if (m_nCellType == RASTER_INT32) {
      const RasterCellType narrow = narrowest_int_type(min, max);
      if (narrow != RASTER_INT32 && !ChangeCellType(narrow)) return fail("Problem Initializing Image");
    }
    SetColourDisplay(1);
  }

  CLut::Allocate();
  if (HasTable()) {
    SetRGB(GetMin(), 0.0f, 0.0f, 0.0f);
    if (nodata == -1 && nodata == GetMin() && GetRangeSize() > 1) SetRGB(GetMin() + 1, 0.0f, 0.0f, 0.0f);
  }
  // A GRASS map's colour file repaints the ramp (a table is needed for it), its category file
  // labels the legend; neither file need exist.
  if (HasTable()) grass_read_colr(path, GetColourArrays(), GetMin(), GetMax());
  m_legend.Layout(this);
  if (grass_read_cats(path, 1, &m_legend) != 1) return 0;
  m_bNoDataCells = no_data_cells ? 1 : 0;
  m_bValid = 1;
  m_bModified = 1;
  return 1;
}

int32_t CSRaster::NoDataForWriting() const {
  if (m_bNoDataCells) return GetMin();
  // No cell is no-data: a value below every cell, so that none is taken for no-data.
  const size_t n = static_cast<size_t>(m_nRows) * m_nCols;
  double lo = cell_read(m_pCells, m_nCellType, 0);
  for (size_t i = 1; i < n; ++i) lo = std::min(lo, cell_read(m_pCells, m_nCellType, i));
  return rasterio::clamp_int32(std::floor(lo) - 1.0);
}

int CSRaster::WriteFile(const char* path_text, int code, int option) {
  const std::string path = path_text ? path_text : "";
  if (!m_pCells || GetElementCount() < static_cast<size_t>(m_nRows) * m_nCols || !m_nRows || !m_nCols) {
    report_error(rasterio::text("No raster data to write: %s", path.c_str()).c_str(), nullptr);
    return 0;
  }
  RasterHeader header;
  init_raster_header(&header);
  header.rows = static_cast<int32_t>(m_nRows);
  header.cols = static_cast<int32_t>(m_nCols);
  header.format = grass_value_bytes(GetMax(), GetMin()) - 1;
  header.projection = m_nProjection;
  header.zone = m_nZone;
  header.north = m_dNorth;
  header.south = m_dSouth;
  header.west = m_dWest;
  header.east = m_dEast;
  header.ns_resolution = (m_dNorth - m_dSouth) / m_nRows;
  header.ew_resolution = (m_dEast - m_dWest) / m_nCols;
  header.compressed = option;
  header.float_flag = m_nCellType == RASTER_FLOAT32 || m_nCellType == RASTER_FLOAT64 ? 1 : 0;

  switch (code) {
    case ERDAS_WRITE_8BIT:
    case ERDAS_WRITE_16BIT: {
      std::string gis = path;
      if (gis.size() < 4 || gis.compare(gis.size() - 4, 4, ".gis") != 0) gis += ".gis";
      if (erdas_write_from_raster(gis, header, m_pCells, code, m_nCellType) != 1) return fail("Writing ERDAS data");
      return 1;
    }
    case 7:
      return raster_write_ppm(*this, path.c_str());
    case 8:
      return raster_write_gif(*this, path.c_str());
    default:
      if (grass_write_raster(path, m_pCells, header, code, NoDataForWriting(), m_nCellType) != 1)
        return fail("Writing GRASS or ARC ASCII data");
      return 1;
  }
}
