/*
 * Turns a raster view's zoom, pan and layers into the point positions, colours and outline of one
 * flat drawing. build_render_plan drives it: it renews a stale projection, picks the display, lays
 * out the sampled cells, trims them to the visible ones, colours them and adds the outline.
 * set_projection must run before flat_layout and the outline, which read the cell sizes it stores
 * in the view. A surface display ends the build before the grid is made.
 */
#include "forms/render_plan.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <type_traits>

#include "app/flat_colours.h"
#include "raster/raster.h"
#include "runtime/cell_types.h"

namespace {

// A layer whose storage holds every value its size promises.
bool complete(const CSRaster& r) {
  const size_t n = size_t{r.GetRows()} * r.GetCols() * r.GetLayers();
  return r.GetRows() > 0 && r.GetCols() > 0 && r.GetLayers() > 0 &&
         cell_type_valid(r.GetCellType()) && r.GetData() && r.GetElementCount() >= n;
}

RenderDisplay choose_display(const RasterViewState& st, const RenderLayers& in) {
  const CSRaster& layer = *in.layer;
  const CSRaster* h = in.height;
  if (st.m_bUseHeight && h && complete(*h) && layer.GetLayers() == 1 &&
      h->GetRows() == layer.GetRows() && h->GetCols() == layer.GetCols() &&
      h->GetLayers() == 1 && h->HasTable())
    return RenderDisplay::Surface;
  if (st.m_bUseHue && in.hue && complete(*in.hue) && flat_hue_applies(layer, in.hue))
    return RenderDisplay::Hue;
  if (st.m_bUseMask && in.mask && complete(*in.mask) && flat_mask_applies(layer, in.mask))
    return RenderDisplay::Mask;
  return RenderDisplay::Plain;
}

// The colours of one layer's values in the plan's bytes. A colour table is turned into bytes
// once per plan (into scratch, which keeps its capacity between plans) when it is not much
// larger than the grid; otherwise each value's colour is found as it comes, remembered while
// consecutive cells repeat it.
class LayerColours {
 public:
  LayerColours(const CSRaster* layer, uint32_t divisor, std::vector<uint8_t>* scratch,
               size_t cells)
      : m_layer(layer), m_divisor(divisor) {
    if (!layer) return;
    m_count = layer->GetCount();
    // Looking up the layer's own minimum tests whether its table can be used; a negative answer
    // sets the count to 0, which sends later lookups to flat_view_colour.
    if (flat_lut_entry(*layer, layer->GetMin()) < 0) m_count = 0;
    m_min = layer->GetMin();
    for (int ch = 0; ch < 3; ++ch) m_channel[ch] = m_count ? layer->GetChannelArray(ch) : nullptr;
    // A 100 by 100 grid converts a table of up to 10000 entries, a tiny grid one of up to 4096.
    // m_bytes points into scratch, so scratch must not be resized while this object is in use.
    if (m_count > 0 && scratch && static_cast<size_t>(m_count) <= std::max<size_t>(cells, 4096)) {
      scratch->resize(static_cast<size_t>(m_count) * 3);
      for (int e = 0; e < m_count; ++e)
        for (int ch = 0; ch < 3; ++ch)
          (*scratch)[static_cast<size_t>(e) * 3 + ch] = flat_channel_byte(m_channel[ch][e]);
      m_bytes = scratch->data();
    }
  }

  // The three bytes of v.
  const uint8_t* Bytes(int v) {
    if (m_bytes) return m_bytes + Entry(v) * 3;
    // m_valid keeps a first value of 0 from matching the initial m_value. The result points into
    // m_rgb, which the next call may overwrite, so callers copy it at once.
    if (!m_valid || v != m_value) {
      float rgb[3];
      flat_view_colour(*m_layer, v, m_divisor, rgb);
      for (int ch = 0; ch < 3; ++ch) m_rgb[ch] = flat_channel_byte(rgb[ch]);
      m_value = v;
      m_valid = true;
    }
    return m_rgb;
  }
  // The bytes of v at brightness b.
  void Shaded(int v, double b, uint8_t* px) {
    float rgb[3];
    if (m_count > 0) {
      const int64_t e = Entry(v);
      // Clamped before shading: an entry of 1.5 at brightness 0.5 gives 0.5, not 0.75.
      for (int ch = 0; ch < 3; ++ch) rgb[ch] = std::clamp(m_channel[ch][e], 0.0f, 1.0f);
    } else {
      flat_view_colour(*m_layer, v, m_divisor, rgb);
    }
    for (int ch = 0; ch < 3; ++ch) px[ch] = flat_channel_byte(static_cast<float>(rgb[ch] * b));
  }

 private:
  // The table index of v, held at the ends: with minimum 10 and 5 entries, 12 gives 2, 7 gives 0
  // and 20 gives 4. The count must be above 0. The difference is taken in 64 bits because it can
  // exceed an int.
  int64_t Entry(int v) const {
    const int64_t e = int64_t{v} - m_min;
    return e < 0 ? 0 : e >= m_count ? m_count - 1 : e;
  }

  const CSRaster* m_layer;
  uint32_t m_divisor;
  int m_count = 0;
  int m_min = 0;
  const float* m_channel[3] = {};
  const uint8_t* m_bytes = nullptr;
  bool m_valid = false;
  int m_value = 0;
  uint8_t m_rgb[3] = {};
};

inline void put(uint8_t* px, const uint8_t* c) {
  px[0] = c[0];
  px[1] = c[1];
  px[2] = c[2];
}

template <class T>
inline int read_value(const void* cells, size_t i) {
  if constexpr (std::is_floating_point_v<T>) {
    const double v = static_cast<const T*>(cells)[i];
    // Keeps the low 32 bits of the truncated number: 3.9 gives 3 and 4294967301 gives 5.
    return static_cast<int32_t>(static_cast<uint32_t>(truncate_to_int64(v)));
  } else {
    return static_cast<const T*>(cells)[i];
  }
}

struct ColourJob {
  const RasterViewState* st;
  const RenderLayers* in;
  RenderDisplay display;
  uint32_t divisor;  // grey divisor of the layer
  int layer_index;
};

// Fills the plan's colours, one grid row at a time; T is the layer's cell type.
template <class T>
void fill_colours(RenderPlan2D& plan, const ColourJob& job) {
  const CSRaster& layer = *job.in->layer;
  const void* cells = layer.GetData();
  const size_t cols = layer.GetCols(), values = layer.GetLayers();
  const size_t grid = static_cast<size_t>(plan.grid_rows) * plan.grid_cols;
  LayerColours colour(&layer, job.divisor, &plan.lut_scratch, grid);
  const CSRaster* extra = job.display == RenderDisplay::Mask  ? job.in->mask
                          : job.display == RenderDisplay::Hue ? job.in->hue
                                                              : nullptr;
  // The mask gets no scratch, since the layer's bytes may already live there. In the other
  // displays this object has no layer and is never asked for a colour.
  LayerColours mask_colour(job.display == RenderDisplay::Mask ? extra : nullptr,
                           extra ? flat_grey_divisor(*extra) : 0, nullptr, 0);
  const void* extra_cells = extra ? extra->GetData() : nullptr;
  const int32_t extra_type = extra ? extra->GetCellType() : 0;
  const RasterViewState& st = *job.st;
  uint8_t* px = plan.rgb.data();
  for (int gr = 0; gr < plan.grid_rows; ++gr) {
    const size_t row = static_cast<size_t>(plan.RowOf(gr));
    for (int gc = 0; gc < plan.grid_cols; ++gc, px += 3) {
      const size_t cell = row * cols + static_cast<size_t>(plan.ColOf(gc));
      // Values of one cell lie side by side: with 100 columns and 3 layers, row 2, column 5, layer
      // 1 is cell 205 and value 616. Mask and hue are indexed by cell alone.
      const int v = read_value<T>(cells, cell * values + static_cast<size_t>(job.layer_index));
      switch (job.display) {
        case RenderDisplay::Mask: {
          const int m = cell_read_int(extra_cells, extra_type, cell);
          put(px, m >= st.m_nMaskMin && m <= st.m_nMaskMax ? mask_colour.Bytes(m)
                                                             : colour.Bytes(v));
          break;
        }
        case RenderDisplay::Hue: {
          const int h = cell_read_int(extra_cells, extra_type, cell);
          colour.Shaded(v, flat_hue_brightness(h, st.m_nHueMin, st.m_nHueMax), px);
          break;
        }
        default: put(px, colour.Bytes(v)); break;
      }
    }
  }
}

// The grid positions k = 0..n-1 whose points (centre p0 + k d, half size half) reach into
// 0..extent once shifted by t: first and count.
void visible_range(int n, double p0, double d, double t, double half, double extent, int* first,
                   int* count) {
  *first = 0;
  *count = n;
  // Without a finite, positive spacing nothing can be trimmed, so the whole range stays; the
  // negated test also catches NaN.
  if (n <= 0 || !(d > 0) || !std::isfinite(d) || !std::isfinite(p0 + t)) return;
  // Visible when p0 + k d + t + half > 0 and p0 + k d + t - half < extent.
  const double lo = std::floor((-half - t - p0) / d) + 1;
  // The floor plus 1 and the ceiling minus 1 make both tests strict, so a point that just touches
  // an edge is dropped. With p0 0.5, d 1, t 0, half 0.5, extent 4 and n 10, lo is 0 and hi is 3:
  // four points.
  const double hi = std::ceil((extent + half - t - p0) / d) - 1;
  // Clamped as doubles so the casts fit. The bounds n and -1 let a grid that is wholly outside end
  // with b below a, hence count 0.
  const double a = std::clamp(lo, 0.0, static_cast<double>(n));
  const double b = std::clamp(hi, -1.0, static_cast<double>(n - 1));
  *first = static_cast<int>(a);
  *count = b >= a ? static_cast<int>(b - a) + 1 : 0;
}

void selection_outline(RenderPlan2D& plan, const RasterViewState& st, const CSRaster& layer,
                       CellPoint& start, CellPoint& end) {
  const int cols = static_cast<int>(layer.GetCols()), rows = static_cast<int>(layer.GetRows());
  if (end == CellPoint{}) end = CellPoint{cols, rows};
  if (start == end || (start == CellPoint{} && end == CellPoint{cols, rows})) return;
  const double z = st.m_fZoom, z2 = z * z, cw = st.m_fCellWidth, ch = st.m_fCellHeight;
  const double ox = plan.translate_x, oy = plan.translate_y;
  const int c0 = plan.c0, r0 = plan.r0;
  auto corner = [&](const CellPoint& p, float* x, float* y) {
    double fx, fy;
    // At zoom 1 the fitted axis counts cells directly and the other is scaled: 200 by 50 cells in
    // a 400 by 400 client at 0.5 cells per pixel make one row 50 / (400 * 0.5) = 0.25 units high.
    if (z == 1.0 && st.m_bFitWidth) {
      fx = p.x;
      fy = p.y * static_cast<double>(rows) / (st.m_nClientHeight * double{st.m_fCellsPerPixel});
    } else if (z == 1.0) {
      fx = p.x * static_cast<double>(cols) / (st.m_nClientWidth * double{st.m_fCellsPerPixel});
      fy = p.y;
    } else if (st.m_bFitWidth) {
      // Zoomed layouts start at the first sampled cell, so corners count from c0 and r0 and carry
      // the translation.
      fx = (p.x - c0) * z2 + ox - (z2 * cw - 1) / 2;
      fy = ch * (p.y - r0) + oy - ((ch - 1) / z2) * (z2 * cw - 1) / 2;
    } else {
      fx = cw * (p.x - c0) * z2 + ox - cw * (ch - 1) / 2;
      fy = (p.y - r0) * z2 + oy - (ch - 1) / 2;
    }
    *x = static_cast<float>(fx);
    *y = static_cast<float>(fy);
  };
  float x0, y0, x1, y1;
  corner(start, &x0, &y0);
  corner(end, &x1, &y1);
  const float v[5][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}, {x0, y0}};
  std::copy(&v[0][0], &v[0][0] + 10, &plan.outline[0][0]);
  plan.outline_points = 5;
}

}  // namespace

float render_effective_resolution(float res) { return res > 0.0f && res < 1.0f ? res : 1.0f; }

void set_projection(RasterViewState& st, const CSRaster& layer, int width, int height, float res_in,
                    GlProjection* p) {
  const double res = render_effective_resolution(res_in);
  const unsigned rows = layer.GetRows(), cols = layer.GetCols();
  st.m_nProjRows = static_cast<int32_t>(rows);
  st.m_nProjCols = static_cast<int32_t>(cols);
  // At least one effective row and column, so that a thin layer at a low resolution keeps a
  // finite size.
  const double R = std::max(1.0, std::floor(rows * res));
  const double C = std::max(1.0, std::floor(cols * res));
  const double wa = height != 0 ? static_cast<double>(width) / height : width;
  const double la = rows != 0 ? static_cast<double>(cols) / rows : C;
  const double z = st.m_fZoom;
  // The layer is fitted along the side where it is relatively longer. For 200 columns by 100 rows
  // in 400 by 400 pixels at zoom 1 and full resolution, la 2 exceeds wa 1: 0.5 cells per pixel, 2
  // pixels per cell, cell width 1, cell height 0.5.
  if (la > wa) {
    // A client without width gives 0, which build_render_plan takes as a projection still to be
    // made.
    st.m_fCellsPerPixel = width < 1 ? 0.0f : static_cast<float>(cols / (width * z));
    st.m_fPixelsPerCell = static_cast<float>(width * z / C);
    st.m_bFitWidth = 1;
    st.m_fCellWidth = static_cast<float>(res);
    // The height already contains the squared zoom and the width does not, which is why
    // flat_layout multiplies just the column spacing by z2.
    st.m_fCellHeight = static_cast<float>(z * z * wa * res / la);
  } else {
    st.m_fCellsPerPixel = height < 1 ? 0.0f : static_cast<float>(rows / (height * z));
    st.m_fPixelsPerCell = static_cast<float>(height * z / R);
    st.m_bFitWidth = 0;
    st.m_fCellWidth = static_cast<float>(la * res / wa);
    st.m_fCellHeight = static_cast<float>(z * z * res);
  }
  GlProjection& out = *p;
  out.viewport_width = width;
  out.viewport_height = height;
  out.identity = st.m_bUseHeight != 0;
  out.left = 0;
  out.bottom = 0;
  out.right = z >= 1 ? C * z : C;
  out.top = z >= 1 ? R * z : R;
  out.point_size = std::ceil(st.m_fPixelsPerCell);
}

const uint8_t* RenderPlan2D::ColourAt(int grid_row, int grid_col) const {
  if (grid_row < 0 || grid_col < 0 || grid_row >= grid_rows || grid_col >= grid_cols)
    return nullptr;
  return &rgb[(static_cast<size_t>(grid_row) * grid_cols + grid_col) * 3];
}

bool RenderPlan2D::GridCellOf(int row, int col, int* grid_row, int* grid_col) const {
  // Inverse of RowOf and ColOf: with first_row 2 and step 3, row 8 is grid row 2 and row 9 is not
  // drawn. The outputs may be written even when the final test fails.
  if (row < first_row || col < first_col || (row - first_row) % step || (col - first_col) % step)
    return false;
  *grid_row = (row - first_row) / step;
  *grid_col = (col - first_col) / step;
  return *grid_row < grid_rows && *grid_col < grid_cols;
}

FlatLayout flat_layout(const RasterViewState& st, int rows, int cols, float res_in,
                       RenderDisplay display) {
  FlatLayout g;
  const float res = render_effective_resolution(res_in);
  int s = 1;
  // With cells smaller than a pixel, about one per pixel is drawn: 3.7 cells per pixel gives step
  // 3. The cap keeps the cast within int.
  if (!(st.m_fPixelsPerCell >= 1.0f) && st.m_fCellsPerPixel > 0.0f)
    s = static_cast<int>(std::min(st.m_fCellsPerPixel, 1e9f));
  s = std::max(s, 1);
  if (res < 1.0f) s = std::max(1, static_cast<int>(std::floor(s / res)));
  g.step = s;
  const double z = st.m_fZoom, z2 = z * z, cw = st.m_fCellWidth, ch = st.m_fCellHeight;
  // Zooming keeps the middle in place: 100 columns at zoom 2 without pan give an offset of -25.
  double ox = st.m_fPanX - cols * 0.5 * (z - 1) / z;
  double oy = st.m_fPanY - rows * 0.5 * (z - 1) / z;
  // A negative offset skips cells, here the first 25 (25 - 0.5 rounded up), while a positive one
  // moves the picture. The starts must be taken before the offsets are cut to 0 below.
  g.r0 = static_cast<int>(std::clamp(std::ceil(-oy - 0.5), 0.0, static_cast<double>(rows)));
  g.c0 = static_cast<int>(std::clamp(std::ceil(-ox - 0.5), 0.0, static_cast<double>(cols)));
  ox = ox < 0 ? 0 : ox * cw;
  oy = oy < 0 ? 0 : oy * ch;
  g.tx = ox;
  g.ty = oy;
  if (display == RenderDisplay::Plain && z == 1.0) {
    g.x0 = (g.c0 + 0.5) * cw, g.dx = s * cw;
    g.y0 = (g.r0 + 0.5) * ch, g.dy = s * ch;
  } else if (display == RenderDisplay::Plain) {
    g.x0 = 0.5 * cw + ox, g.dx = s * z2 * cw;
    g.y0 = oy + 0.5, g.dy = s * ch;
  } else {
    g.x0 = ox, g.dx = s * cw * z2;
    g.y0 = oy, g.dy = s * ch;
  }
  const double R = std::max(1.0, std::floor(rows * double{res}));
  const double C = std::max(1.0, std::floor(cols * double{res}));
  g.right = z >= 1 ? C * z : C;
  g.top = z >= 1 ? R * z : R;
  return g;
}

void build_render_plan(RenderPlan2D& plan, RasterViewState& st, const RenderLayers& in,
                       float res_in, CellPoint& selection_start, CellPoint& selection_end) {
  // Reset before the checks, so a missing or incomplete layer leaves an empty plan and not the
  // last picture's grid.
  plan.display = RenderDisplay::None;
  plan.grid_rows = plan.grid_cols = 0;
  plan.outline_points = 0;
  if (!in.layer || !in.layer->IsValid() || !complete(*in.layer)) return;
  const CSRaster& layer = *in.layer;
  const int rows = static_cast<int>(layer.GetRows()), cols = static_cast<int>(layer.GetCols());
  st.m_bFrameDrawn = 1;

  if (st.m_fCellsPerPixel == 0.0f || st.m_nProjRows != rows || st.m_nProjCols != cols ||
      st.m_bRedrawRequested || plan.projection.viewport_width != st.m_nClientWidth ||
      plan.projection.viewport_height != st.m_nClientHeight)
    set_projection(st, layer, st.m_nClientWidth, st.m_nClientHeight, res_in, &plan.projection);
  // Set even when the projection is kept, because the height switch is not among the conditions
  // above.
  plan.projection.identity = st.m_bUseHeight != 0;

  plan.display = choose_display(st, in);
  st.m_bRedrawRequested = 0;
  if (plan.display == RenderDisplay::Surface) return;

  const FlatLayout g = flat_layout(st, rows, cols, res_in, plan.display);
  const int s = g.step, c0 = g.c0, r0 = g.r0;
  const double ox = g.tx, oy = g.ty, x0 = g.x0, dx = g.dx, y0 = g.y0, dy = g.dy;
  const double z = st.m_fZoom;
  plan.step = s;
  plan.r0 = r0;
  plan.c0 = c0;
  plan.translate_x = static_cast<float>(ox);
  plan.translate_y = static_cast<float>(oy);
  // c0 can equal the column count, which means no columns. Otherwise 10 columns from 1 by step 3
  // give (9 - 1) / 3 + 1 = 3: columns 1, 4 and 7.
  const int n_cols = c0 < cols ? (cols - 1 - c0) / s + 1 : 0;
  const int n_rows = r0 < rows ? (rows - 1 - r0) / s + 1 : 0;
  const GlProjection& pr = plan.projection;
  const double sx = pr.viewport_width / (pr.right - pr.left);
  const double sy = pr.viewport_height / (pr.top - pr.bottom);
  int k_col, k_row;
  visible_range(n_cols, x0, dx, ox, pr.point_size / 2.0 / sx, pr.right, &k_col, &plan.grid_cols);
  visible_range(n_rows, y0, dy, oy, pr.point_size / 2.0 / sy, pr.top, &k_row, &plan.grid_rows);
  plan.first_col = c0 + k_col * s;
  plan.first_row = r0 + k_row * s;
  plan.xs.resize(static_cast<size_t>(plan.grid_cols));
  plan.ys.resize(static_cast<size_t>(plan.grid_rows));
  // Counted from the untrimmed start, so trimming leaves the points where they were; multiplying
  // avoids a rounding error that adds up along the row.
  for (int k = 0; k < plan.grid_cols; ++k) plan.xs[k] = static_cast<float>(x0 + (k_col + k) * dx);
  for (int k = 0; k < plan.grid_rows; ++k) plan.ys[k] = static_cast<float>(y0 + (k_row + k) * dy);
  plan.rgb.resize(static_cast<size_t>(plan.grid_rows) * plan.grid_cols * 3);

  // Colours.
  ColourJob job{&st, &in, plan.display, flat_grey_divisor(layer),
                std::clamp(st.m_nLayer, 0, static_cast<int>(layer.GetLayers()) - 1)};
  if (plan.display == RenderDisplay::Plain && z == 1.0 && layer.GetRangeSize() <= 0 &&
      layer.GetCellType() != RASTER_INT8)
    job.divisor = kFlatPlainGreyDivisor;
  switch (layer.GetCellType()) {
    case RASTER_INT8: fill_colours<int8_t>(plan, job); break;
    case RASTER_INT16: fill_colours<int16_t>(plan, job); break;
    case RASTER_INT32: fill_colours<int32_t>(plan, job); break;
    case RASTER_FLOAT32: fill_colours<float>(plan, job); break;
    case RASTER_FLOAT64: fill_colours<double>(plan, job); break;
  }

  // Needs r0, c0 and the translation, which were stored in the plan above.
  selection_outline(plan, st, layer, selection_start, selection_end);
}
