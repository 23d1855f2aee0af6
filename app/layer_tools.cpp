/*
 * Derives new layers from a document's own layer by aligning, resizing or rescaling. Each
 * operation checks the request, has the application make a document under an unused name, copies a
 * georeference, takes over the source's range, cell type and fill value through shape_like, writes
 * the cells and ends in finish. The source layer is only read. Align and resize are shifted copies
 * made by copy_shifted, while rescale computes each new cell from one or more source cells.
 */
#include "app/layer_tools.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

#include "app/marbo_app.h"
#include "app/marbo_doc.h"
#include "runtime/error_report.h"
#include "runtime/random.h"

namespace {

// prefix + title, then prefix + counter + title while a document of that name exists.
std::string free_name(const char* prefix, const std::string& title) {
  // Prefix "resized" and title "soil" give "resizedsoil", then "resized1soil", "resized2soil" and
  // so on.
  std::string name = prefix + title;
  for (int counter = 1; CVornDoc::FindDocument(name) != nullptr; ++counter)
    name = prefix + std::to_string(counter) + title;
  return name;
}

// A new document with cols x rows cells under name; null after reporting what.
CMarboDoc* new_layer_document(CMarboDoc& from, int64_t cols, int64_t rows, const std::string& name,
                              const char* what) {
  // The counts arrive in 64 bits; one above INT_MAX skips the creation and ends in the same report
  // as a failed one.
  CMarboDoc* doc = nullptr;
  if (from.m_pApp && cols <= INT_MAX && rows <= INT_MAX)
    doc = from.m_pApp->CreateLayerDocument(static_cast<int>(cols), static_cast<int>(rows), name);
  if (!doc) report_errorf(nullptr, "Error creating new document for %s layer", what);
  return doc;
}

// The new layer takes the source's value range, values per cell, cell type and fill value.
int shape_like(CSRaster& layer, const CSRaster& source) {
  // CreateLayerDocument has already allocated cells for its own settings, so Allocate has to run
  // again after these. The fill matters because cells that the later copy does not reach keep it.
  layer.SetRange(source.GetMin(), source.GetMax());
  layer.SetLayers(source.GetLayers());
  layer.SetCellType(source.GetCellType());
  if (!layer.Allocate()) return 0;
  layer.Fill(source.GetInitialValue());
  return 1;
}

// Cell (r, c) of layer takes cell (r + dr, c + dc) of source, for every value of a cell,
// where both lie inside their layers; the other cells keep their fill value.
void copy_shifted(CSRaster& layer, const CSRaster& source, int64_t dr, int64_t dc) {
  // These bounds keep r and r + dr inside their layers, so the loops need no test per cell. With
  // 10 rows on both sides, dr = 3 makes r run 0..6 and read rows 3..9, while dr = -3 makes it run
  // 3..9 and read rows 0..6. Without overlap r1 is below r0 and nothing is copied.
  const int64_t r0 = std::max<int64_t>(0, -dr);
  const int64_t r1 =
      std::min<int64_t>(int64_t{layer.GetRows()}, int64_t{source.GetRows()} - dr) - 1;
  const int64_t c0 = std::max<int64_t>(0, -dc);
  const int64_t c1 =
      std::min<int64_t>(int64_t{layer.GetCols()}, int64_t{source.GetCols()} - dc) - 1;
  for (int v = 0; v < static_cast<int>(source.GetLayers()); ++v)
    for (int64_t r = r0; r <= r1; ++r)
      for (int64_t c = c0; c <= c1; ++c)
        layer.SetCell(static_cast<int>(r), static_cast<int>(c), v,
                      source.GetCell(static_cast<int>(r + dr), static_cast<int>(c + dc), v));
}

// The redraw made at creation came before the cells were written, so the views need another one.
int finish(CMarboDoc& doc) {
  doc.m_raster.SetValid(1);
  doc.RedrawView(1);
  return 1;
}

// The mode of a block's values: the highest count, the smallest value among equal counts.
// Values outside the layer's range count like any other. values is reordered.
int block_mode(std::vector<int>& values) {
  // Sorting puts equal values side by side, so the length of a run is its count. The strict
  // comparison below lets the smaller value keep a tie: 4 2 2 4 7 becomes 2 2 4 4 7 and gives 2.
  // The block must not be empty, as front() is read unconditionally.
  std::sort(values.begin(), values.end());
  int best = values.front();
  size_t best_count = 0;
  for (size_t i = 0; i < values.size();) {
    size_t j = i;
    while (j < values.size() && values[j] == values[i]) ++j;
    if (j - i > best_count) {
      best_count = j - i;
      best = values[i];
    }
    i = j;
  }
  return best;
}

}  // namespace

AlignPlacement align_placement(const CSRaster& with, const CSRaster& layer) {
  const double ns = (with.GetNorth() - with.GetSouth()) / with.GetRows();
  const double ew = (with.GetEast() - with.GetWest()) / with.GetCols();
  // The distance between the north edges in cells, rounded to the nearest; it is positive when
  // layer ends further south than the grid.
  const int dr = static_cast<int>(std::floor((with.GetNorth() - layer.GetNorth()) / ns + 0.5));
  const int dc = static_cast<int>(std::floor((with.GetEast() - layer.GetEast()) / ew + 0.5));
  AlignPlacement p;
  // With 10 grid rows, 4 layer rows and dr = 2, top is 10 - 2 - 1 = 7 and bottom is 7 - 4 + 1 = 4.
  // The results may lie outside the grid; copy_shifted cuts off what does not overlap.
  p.top = static_cast<int>(with.GetRows()) - dr - 1;
  p.bottom = p.top - static_cast<int>(layer.GetRows()) + 1;
  p.right = static_cast<int>(with.GetCols()) - dc - 1;
  p.left = p.right - static_cast<int>(layer.GetCols()) + 1;
  return p;
}

int CMarboDoc::AlignLayer(CRasterDoc* alignWith) {
  if (!alignWith) return 0;
  const CSRaster& a = alignWith->m_raster;
  const CSRaster& b = m_raster;
  const AlignPlacement p = align_placement(a, b);
  CMarboDoc* doc = new_layer_document(*this, a.GetCols(), a.GetRows(),
                                      free_name("aligned", GetTitle()), "aligned");
  if (!doc) return 0;
  CSRaster& n = doc->m_raster;
  // The new layer covers the ground of alignWith, so it takes that georeference; the casts limit
  // the assignment to the base part and leave the cells alone.
  static_cast<CGeoreference&>(n) = static_cast<const CGeoreference&>(a);
  if (!shape_like(n, b)) return 0;
  // Source row 0 lands in row p.bottom, so the way from new to source is the negative: with
  // p.bottom = 4, new row 4 reads row 0.
  copy_shifted(n, b, -int64_t{p.bottom}, -int64_t{p.left});
  return finish(*doc);
}

// The window's bounds are inclusive and may reach beyond the layer, even below 0; cells gained
// that way keep the fill value.
int CMarboDoc::ResizeLayer(int bottom, int left, int top, int right) {
  const CSRaster& l = m_raster;
  const int64_t rows = l.GetRows();
  const int64_t cols = l.GetCols();
  if (bottom == 0 && left == 0 && top == rows - 1 && right == cols - 1) {
    report_error("No resizing requested", nullptr);
    return 0;
  }
  const std::string name = free_name("resized", GetTitle());
  const int64_t new_rows = int64_t{top} - bottom + 1;
  const int64_t new_cols = int64_t{right} - left + 1;
  if (new_rows < 1 || new_cols < 1) {
    report_error("Resized layer must have a positive number of rows/cols", nullptr);
    return 0;
  }
  CMarboDoc* doc = new_layer_document(*this, new_cols, new_rows, name, "resized");
  if (!doc) return 0;
  CSRaster& n = doc->m_raster;
  const double ns = (l.GetNorth() - l.GetSouth()) / static_cast<double>(rows);
  const double ew = (l.GetEast() - l.GetWest()) / static_cast<double>(cols);
  static_cast<CGeoreference&>(n) = static_cast<const CGeoreference&>(l);
  // Moves each edge by whole cells. With 100 rows of 30 units, top = 89 lowers the north edge by
  // 10 cells, and bottom = 5 raises the south edge by 150 units.
  n.Set(l.GetNorth() + static_cast<double>(top - rows + 1) * ns, l.GetSouth() + bottom * ns,
        l.GetWest() + left * ew, l.GetEast() + static_cast<double>(right - cols + 1) * ew,
        l.GetProjection(), l.GetZone());
  if (!shape_like(n, l)) return 0;
  copy_shifted(n, l, bottom, left);
  return finish(*doc);
}

// f is the number of source cells along one side of a new cell. Above 1, method reduces each block
// to one value; below 1, source cells are repeated and method is not looked at.
int CMarboDoc::RescaleLayer(double f, int method, int threshold) {
  if (f == 1.0) {
    report_error("No rescaling requested", nullptr);
    return 0;
  }
  // Written as a negation so that NaN is refused as well.
  if (!(f > 0)) {
    report_error("Scale factor must be positive", nullptr);
    return 0;
  }
  const CSRaster& l = m_raster;
  const std::string name = free_name("rescaled", GetTitle());
  // Truncation drops an incomplete block at the north and east edges: 10 rows at f = 3 make 3 new
  // rows.
  const double rows_d = std::trunc(l.GetRows() / f);
  const double cols_d = std::trunc(l.GetCols() / f);
  if (rows_d < 1 || cols_d < 1) {
    report_error("Rescaled layer must have a positive number of rows/cols", nullptr);
    return 0;
  }
  // Counts beyond an int cannot be made; the creation refuses them with its report.
  const int64_t rows = rows_d > INT_MAX ? int64_t{INT_MAX} + 1 : static_cast<int64_t>(rows_d);
  const int64_t cols = cols_d > INT_MAX ? int64_t{INT_MAX} + 1 : static_cast<int64_t>(cols_d);
  CMarboDoc* doc = new_layer_document(*this, cols, rows, name, "rescaled");
  if (!doc) return 0;
  CSRaster& n = doc->m_raster;
  static_cast<CGeoreference&>(n) = static_cast<const CGeoreference&>(l);
  if (!shape_like(n, l)) return 0;

  std::vector<int> block;
  // Only the mode collects a block's values, at most ceil(f) squared of them. Reserving here lets
  // a lack of memory be reported before any cell is computed.
  if (f > 1 && method == RESCALE_MODE) {
    try {
      block.reserve(static_cast<size_t>(std::ceil(f) * std::ceil(f)));
    } catch (const std::exception&) {
      report_error("Error allocating memory for mode count array!", nullptr);
      return 0;
    }
  }
  const int layers = static_cast<int>(l.GetLayers());
  for (int v = 0; v < layers; ++v) {
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < cols; ++c) {
        // With f = 0.5, new rows 0 and 1 both read source row 0, and rows 2 and 3 read row 1.
        if (f < 1) {
          n.SetCell(r, c, v, l.GetCell(static_cast<int>(r * f), static_cast<int>(c * f), v));
          continue;
        }
        // The block's bounds are inclusive and leave no gaps for a fractional f: with f = 2.5,
        // rows 0, 1 and 2 cover source rows 0..1, 2..4 and 5..6.
        const int rb = static_cast<int>(r * f), re = static_cast<int>(r * f + f - 1);
        const int cb = static_cast<int>(c * f), ce = static_cast<int>(c * f + f - 1);
        int value;
        switch (method) {
          case RESCALE_MODE:
            block.clear();
            for (int i = rb; i <= re; ++i)
              for (int j = cb; j <= ce; ++j) block.push_back(l.GetCell(i, j, v));
            value = block_mode(block);
            break;
          // A value equal to the threshold belongs to the high class, which also wins a tie in
          // counts. With threshold 10, the block 2 4 6 20 gives 12 / 3 = 4; fractions are cut
          // towards zero.
          case RESCALE_MEAN: {
            int64_t low_sum = 0, high_sum = 0, low_n = 0, high_n = 0;
            for (int i = rb; i <= re; ++i)
              for (int j = cb; j <= ce; ++j) {
                const int x = l.GetCell(i, j, v);
                if (x < threshold) low_sum += x, ++low_n;
                else high_sum += x, ++high_n;
              }
            const bool low = low_n > high_n;
            const int64_t count = low ? low_n : high_n;
            value = count ? static_cast<int>(static_cast<double>(low ? low_sum : high_sum) /
                                             static_cast<double>(count))
                          : 0;
            break;
          }
          case RESCALE_LOWER_LEFT: value = l.GetCell(rb, cb, v); break;
          case RESCALE_RANDOM: {
            // Two separate statements fix the order of the draws; inside one call's arguments the
            // order would be unspecified.
            const double u1 = random_uniform();
            const double u2 = random_uniform();
            value =
                l.GetCell(static_cast<int>(r * f + u1 * f), static_cast<int>(c * f + u2 * f), v);
            break;
          }
          case RESCALE_MINIMUM:
            // Starting from the range's maximum means the result cannot exceed it, even if cells
            // do; the maximum rule below starts from GetMin in the same way.
            value = l.GetMax();
            for (int i = rb; i <= re; ++i)
              for (int j = cb; j <= ce; ++j) value = std::min(value, l.GetCell(i, j, v));
            break;
          case RESCALE_MAXIMUM:
            value = l.GetMin();
            for (int i = rb; i <= re; ++i)
              for (int j = cb; j <= ce; ++j) value = std::max(value, l.GetCell(i, j, v));
            break;
          default: continue;  // an unknown rule keeps the fill value
        }
        n.SetCell(r, c, v, value);
      }
    }
  }
  return finish(*doc);
}
