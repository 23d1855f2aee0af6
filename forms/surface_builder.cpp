/*
 * Turns a layer and a height layer of the same size into a vertex mesh, either a continuous
 * triangle surface with a white grid or flat-topped blocks with walls. build_surface picks the
 * sampling step and the kind; build_mesh clears the mesh, checks the layers and passes an Input
 * and an Emitter to emit_surface or emit_blocks. Vertices are in cell units (column, row, height),
 * and surface_model_view supplies the matrix that centres and scales them. The Emitter holds a
 * current colour and normal that are copied into each vertex, so both must be set before the
 * vertex they belong to.
 */
#include "forms/surface_builder.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "app/flat_colours.h"
#include "forms/navigator.h"
#include "raster/raster.h"
#include "runtime/cell_types.h"

namespace {

// The most cells drawn while the mouse navigates: the blocks draw about four times the
// vertices of the continuous surface a cell.
constexpr int64_t kNavigationCells = 250 * 250, kNavigationBlocks = 125 * 125;

// The material colours of a layer's values: its table's channels (the nearest end for a value
// outside the range), or the grey levels of a layer without one.
class MaterialColours {
 public:
  explicit MaterialColours(const CSRaster& layer)
      : m_layer(layer), m_divisor(flat_grey_divisor(layer)), m_min(layer.GetMin()) {
    // A valid table entry for the minimum is the test for a colour table. Without one m_count
    // stays 0, which sends Get to the grey levels.
    if (flat_lut_entry(layer, m_min) >= 0) {
      m_count = layer.GetCount();
      for (int ch = 0; ch < 3; ++ch) m_channel[ch] = layer.GetChannelArray(ch);
    }
  }
  void Get(int v, float rgb[3]) const {
    if (m_count > 0) {
      // Computed in 64 bits because v - m_min can exceed an int. With a minimum of 10 and 5
      // entries, the value 3 gives -7 and takes entry 0, and 20 gives 10 and takes entry 4.
      int64_t e = int64_t{v} - m_min;
      e = e < 0 ? 0 : e >= m_count ? m_count - 1 : e;
      for (int ch = 0; ch < 3; ++ch) rgb[ch] = m_channel[ch][e];
    } else {
      flat_view_colour(m_layer, v, m_divisor, rgb);
    }
  }

 private:
  const CSRaster& m_layer;
  uint32_t m_divisor;
  int m_min;
  int64_t m_count = 0;
  const float* m_channel[3] = {};
};

// The current normal and material, and the primitive being emitted.
class Emitter {
 public:
  explicit Emitter(SurfaceMesh& mesh) : m_mesh(mesh) {}
  void Material(const float rgb[3]) { std::copy(rgb, rgb + 3, m_rgb); }
  void Normal(float x, float y, float z) {
    m_normal[0] = x;
    m_normal[1] = y;
    m_normal[2] = z;
  }
  void Normal(const float n[3]) { Normal(n[0], n[1], n[2]); }
  // The primitive records where its vertices start and counts them as they come, so Vertex may
  // only be called between Begin and End.
  void Begin(SurfacePrimitiveMode mode) {
    m_mesh.primitives.push_back(SurfacePrimitive{mode, m_mesh.VertexCount(), 0});
  }
  void Vertex(int x, int y, int z) {
    m_mesh.xyz.insert(m_mesh.xyz.end(),
                      {static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
    m_mesh.normal.insert(m_mesh.normal.end(), m_normal, m_normal + 3);
    m_mesh.colour.insert(m_mesh.colour.end(), m_rgb, m_rgb + 3);
    ++m_mesh.primitives.back().count;
  }
  // A primitive that received no vertices is removed, as happens to the wall quads of blocks that
  // are all level.
  void End() {
    if (m_mesh.primitives.back().count == 0) m_mesh.primitives.pop_back();
  }

 private:
  SurfaceMesh& m_mesh;
  float m_rgb[3] = {1, 1, 1};
  float m_normal[3] = {0, 0, 1};
};

// The cells of the layer and of the height layer, read at the same index.
struct Cells {
  const void* values;
  int32_t value_type;
  const void* heights;
  int32_t height_type;
  int V(size_t i) const { return cell_read_int(values, value_type, i); }
  int H(size_t i) const { return cell_read_int(heights, height_type, i); }
};

Cells cells_of(const CSRaster& layer, const CSRaster& height) {
  return Cells{layer.GetData(), layer.GetCellType(), height.GetData(), height.GetCellType()};
}

// The grid: row lines every gr rows and column lines every gc columns, each at least 1 so
// that small layers do not loop.
void draw_grid(Emitter& out, const Cells& cells, int rows, int cols, int s) {
  const float white[3] = {1, 1, 1};
  out.Material(white);
  out.Normal(0, 0, 1);
  const size_t C = static_cast<size_t>(cols);
  // The product is taken in 64 bits before the division. With 300 rows and a step of 2 the lines
  // are 60 rows apart.
  const int gr = std::max(1, static_cast<int>(int64_t{s} * rows / 10));
  const int gc = std::max(1, static_cast<int>(int64_t{s} * cols / 10));
  for (int r = 0; r <= rows; r += gr) {
    out.Begin(SurfacePrimitiveMode::LineStrip);
    // The line on the far edge has no cells of its own and borrows the heights one step back, or
    // those of row 0 when the step exceeds the rows.
    size_t j = (r == rows ? static_cast<size_t>(std::max(r - s, 0)) : static_cast<size_t>(r)) * C;
    for (int c = 0; c <= cols; c += s) {
      out.Vertex(c, r, cells.H(j));
      // The index stops at the last sampled cell, while the line itself can run on to the edge:
      // with 9 columns and a step of 3 the heights come from columns 0, 3, 6 and 6 again.
      if (c < cols - s) j += static_cast<size_t>(s);
    }
    out.End();
  }
  for (int c = 0; c <= cols; c += gc) {
    out.Begin(SurfacePrimitiveMode::LineStrip);
    size_t j = c == cols ? static_cast<size_t>(std::max(c - s, 0)) : static_cast<size_t>(c);
    for (int r = 0; r <= rows; r += s) {
      out.Vertex(c, r, cells.H(j));
      if (r < rows - s) j += C * static_cast<size_t>(s);
    }
    out.End();
  }
}

// Heights are read at the layer's own index with no further bounds checks, so equal dimensions and
// enough elements in both layers are required here.
bool usable(const CSRaster& layer, const CSRaster& height) {
  const size_t n = size_t{layer.GetRows()} * layer.GetCols();
  return n > 0 && layer.GetData() && height.GetData() && height.GetRows() == layer.GetRows() &&
         height.GetCols() == layer.GetCols() && layer.GetElementCount() >= n &&
         height.GetElementCount() >= n && cell_type_valid(layer.GetCellType()) &&
         cell_type_valid(height.GetCellType());
}

// Clears the mesh and takes the step (at least 1); false when the layers cannot be drawn.
bool start_mesh(SurfaceMesh& mesh, const CSRaster& layer, const CSRaster& height, int* s) {
  mesh.Clear();
  // The corrected step is also written back through s, since a step of 0 would keep the emitting
  // loops from advancing. The mesh gets its step even when the layers prove unusable and it stays
  // empty.
  mesh.step = *s = std::max(*s, 1);
  return usable(layer, height);
}

// What both builders read: the size, the step, the cells and the colours.
struct Input {
  Input(const CSRaster& layer, const CSRaster& height, int s)
      : rows(static_cast<int>(layer.GetRows())),
        cols(static_cast<int>(layer.GetCols())),
        C(layer.GetCols()),
        S(static_cast<size_t>(s)),
        cells(cells_of(layer, height)),
        colours(layer) {}
  int rows, cols;
  size_t C, S;  // the columns and the step as offsets
  Cells cells;
  MaterialColours colours;
};

// Clears the mesh and, when the layers can be drawn, emits it with emit(in, s, out) at the
// step s (at least 1).
template <class Emit>
void build_mesh(SurfaceMesh& mesh, const CSRaster& layer, const CSRaster& height, int s,
                Emit emit) {
  // The Input is built only after this check, because the emitters read the cells through its
  // pointers unconditionally.
  if (!start_mesh(mesh, layer, height, &s)) return;
  const Input in(layer, height, s);
  Emitter out(mesh);
  emit(in, s, out);
}

// The matrix is stored by columns, so the offsets sit in elements 12 to 14. The result is written
// back into m, which lets calls be chained.
void translate(float m[16], double x, double y, double z) {
  const float t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, static_cast<float>(x),
                       static_cast<float>(y), static_cast<float>(z), 1};
  nav_matrix_multiply(m, t, m);
}

void scale(float m[16], double x, double y, double z) {
  const float t[16] = {static_cast<float>(x), 0, 0, 0, 0, static_cast<float>(y), 0, 0,
                       0, 0, static_cast<float>(z), 0, 0, 0, 0, 1};
  nav_matrix_multiply(m, t, m);
}

}  // namespace

// The step is left alone, as start_mesh sets it. The vectors keep their capacity, so rebuilding
// during navigation can reuse the memory.
void SurfaceMesh::Clear() {
  xyz.clear();
  normal.clear();
  colour.clear();
  primitives.clear();
}

void NormalizeVector(float v[3]) {
  const double len = std::sqrt(double{v[0]} * v[0] + double{v[1]} * v[1] + double{v[2]} * v[2]);
  // A zero vector, which three points on one line produce, is left as it is instead of being
  // divided by zero.
  if (len == 0) return;
  for (int k = 0; k < 3; ++k) v[k] = static_cast<float>(v[k] / len);
}

// The normal is the cross product of p1 - p2 and p2 - p3, scaled to length 1, so the order of the
// points decides its side: (0,0,0), (1,0,0), (1,1,0) gives (0,0,1), and the reverse order gives
// (0,0,-1).
int ComputeNormal(const int p1[3], const int p2[3], const int p3[3], float normal[3]) {
  // 64-bit: the differences and products of heights far apart do not overflow.
  const int64_t ax = int64_t{p1[0]} - p2[0], ay = int64_t{p1[1]} - p2[1],
                az = int64_t{p1[2]} - p2[2];
  const int64_t bx = int64_t{p2[0]} - p3[0], by = int64_t{p2[1]} - p3[1],
                bz = int64_t{p2[2]} - p3[2];
  normal[0] = static_cast<float>(static_cast<double>(ay) * bz - static_cast<double>(az) * by);
  normal[1] = static_cast<float>(static_cast<double>(az) * bx - static_cast<double>(ax) * bz);
  normal[2] = static_cast<float>(static_cast<double>(ax) * by - static_cast<double>(ay) * bx);
  NormalizeVector(normal);
  return 1;
}

int surface_step(const RasterViewState& st, int rows, int cols) {
  int s = 1;
  // Zoomed out, one sample per pixel is enough. The cap at 1e6 keeps the conversion to int in
  // range.
  if (!(st.m_fPixelsPerCell >= 1.0f) && st.m_fCellsPerPixel > 0.0f)
    s = std::max(1, static_cast<int>(std::min(st.m_fCellsPerPixel, 1e6f)));
  // Large layers are thinned further by a whole factor: at 3.7 cells per pixel, 1000 by 600 cells
  // give 3 * 2 = 6, while a longest side of 600 gives a factor of 1 and changes nothing.
  if (rows > 400 || cols > 400) s *= std::max(rows, cols) / 400;
  return std::max(s, 1);
}

void surface_light_position(const RasterViewState& st, float position[4]) {
  position[0] = st.m_fLightX - 20.0f;
  position[1] = st.m_fLightY - 5.0f;
  position[2] = -10.0f;
  // A fourth component of 0 makes this a direction, as in OpenGL, so the light's distance plays no
  // part.
  position[3] = 0.0f;
}

void surface_model_view(const RasterViewState& st, int rows, int cols, int64_t height_range,
                        float m[16]) {
  const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::copy(identity, identity + 16, m);
  // At least 1, since a level height layer has range 0 and n is a divisor below.
  const int64_t n = std::max<int64_t>(height_range, 1);
  const double z = st.m_fZoom;
  // The steps apply to a vertex from the last to the first: it is centred, scaled to the zoom,
  // rotated, stretched by the cell's proportions and finally panned. Moving the rotation elsewhere
  // would turn the surface about a different point or skew it.
  translate(m, st.m_fPanX, st.m_fPanY, -0.1);
  scale(m, 2.0 * st.m_fCellWidth, 2.0 * st.m_fCellHeight, 1.0);
  nav_matrix_multiply(m, st.m_rotation, m);
  // Columns and rows each span the zoom, and the height range spans half of it times the
  // exaggeration: with zoom and exaggeration 1, a range of 200 is scaled by 0.0025 to 0.5.
  scale(m, z / std::max(cols, 1), z / std::max(rows, 1),
        st.m_fExaggeration * z * 0.5 / static_cast<double>(n));
  translate(m, -cols / 2.0, -rows / 2.0, -static_cast<double>(n / 2));
}

namespace {

void emit_surface(const Input& in, int s, Emitter& out) {
  const int rows = in.rows, cols = in.cols;
  const size_t C = in.C, S = in.S;
  const Cells& cells = in.cells;
  float rgb[3], n[3];
  for (int r = 0; r < rows; r += s) {
    out.Begin(SurfacePrimitiveMode::TriangleStrip);
    // Tells whether a sampled row follows. In the last row, and likewise in the last column, the
    // missing neighbour's height is replaced by the nearest one, so the edge is extended level and
    // no cell outside the layer is read.
    const bool up = r < rows - s;
    for (int c = 0; c < cols; c += s) {
      const size_t i = static_cast<size_t>(r) * C + static_cast<size_t>(c);
      in.colours.Get(cells.V(i), rgb);
      out.Material(rgb);
      const bool right = c < cols - s;
      const int h0 = cells.H(i);
      const int hR = right ? cells.H(i + S) : h0;
      const int hU = up ? cells.H(i + C * S) : h0;
      const int hD = cells.H(i + (right ? S : 0) + (up ? C * S : 0));
      const int P0[3] = {c, r, h0}, PR[3] = {c + s, r, hR}, PU[3] = {c, r + s, hU},
                PD[3] = {c + s, r + s, hD};
      // Each sample square is two triangles, and the vertex that completes a triangle carries that
      // triangle's normal and the cell's colour. With flat shading by the last vertex, this gives
      // each face its own values.
      ComputeNormal(P0, PU, PR, n);
      out.Normal(n);
      // Only the first square emits its left edge. Later ones continue from the previous PR and
      // PD, whose heights equal their own h0 and hU.
      if (c == 0) {
        out.Vertex(P0[0], P0[1], P0[2]);
        out.Vertex(PU[0], PU[1], PU[2]);
      }
      out.Vertex(PR[0], PR[1], PR[2]);
      ComputeNormal(PR, PU, PD, n);
      out.Normal(n);
      out.Vertex(PD[0], PD[1], PD[2]);
    }
    out.End();
  }
  draw_grid(out, cells, rows, cols, s);
}

void emit_blocks(const Input& in, int s, Emitter& out) {
  const int rows = in.rows, cols = in.cols;
  const size_t C = in.C, S = in.S;
  const Cells& cells = in.cells;
  float rgb[3];
  for (int r = 0; r < rows; r += s) {
    out.Begin(SurfacePrimitiveMode::QuadStrip);
    for (int c = 0; c < cols; c += s) {
      const size_t i = static_cast<size_t>(r) * C + static_cast<size_t>(c);
      const int h = cells.H(i);
      in.colours.Get(cells.V(i), rgb);
      out.Material(rgb);
      out.Normal(0, 0, 1);
      // As in emit_surface, the left edge is needed only once; after that each pair of vertices
      // extends the strip by a top or a wall.
      if (c == 0) {
        out.Vertex(0, r, h);
        out.Vertex(0, r + s, h);
      }
      out.Vertex(c + s, r, h);
      out.Vertex(c + s, r + s, h);
      if (c < cols - s) {
        const int g = cells.H(i + S);
        // A wall is inserted only where the heights differ. It takes the higher block's colour and
        // faces the lower one: from 3 up to 7 it uses the neighbour's colour and points to -x. Its
        // second edge lies at the neighbour's height, where the next top begins.
        if (h != g) {
          if (h < g) {
            in.colours.Get(cells.V(i + S), rgb);
            out.Material(rgb);
            out.Normal(-1, 0, 0);
          } else {
            out.Normal(1, 0, 0);
          }
          out.Vertex(c + s, r, g);
          out.Vertex(c + s, r + s, g);
        }
      }
    }
    out.End();
  }
  // The walls between rows cannot join the strips, which run along a row, so they are collected as
  // separate quads in one primitive. The loop stops before the last sampled row, which keeps iU
  // inside the layer.
  out.Begin(SurfacePrimitiveMode::Quads);
  for (int r = 0; r < rows - s; r += s)
    for (int c = 0; c < cols; c += s) {
      const size_t i = static_cast<size_t>(r) * C + static_cast<size_t>(c), iU = i + C * S;
      const int e = cells.H(i), g = cells.H(iU);
      if (e == g) continue;
      // Again the higher block gives the colour, and the normal points toward the lower one.
      in.colours.Get(cells.V(e < g ? iU : i), rgb);
      out.Material(rgb);
      out.Normal(0, e < g ? -1.0f : 1.0f, 0);
      out.Vertex(c, r + s, e);
      out.Vertex(c, r + s, g);
      out.Vertex(c + s, r + s, g);
      out.Vertex(c + s, r + s, e);
    }
  out.End();
}

}  // namespace

void DrawSurface(SurfaceMesh& mesh, const CSRaster& layer, const CSRaster& height, int s) {
  build_mesh(mesh, layer, height, s, emit_surface);
}

void DrawSurface2(SurfaceMesh& mesh, const CSRaster& layer, const CSRaster& height, int s) {
  build_mesh(mesh, layer, height, s, emit_blocks);
}

void build_surface(SurfaceMesh& mesh, const RasterViewState& st, const CSRaster& layer,
                   const CSRaster& height) {
  const int rows = static_cast<int>(layer.GetRows()), cols = static_cast<int>(layer.GetCols());
  int s = surface_step(st, rows, cols);
  // While a button is held the surface follows the mouse: a large one at a coarser step.
  const int64_t most = st.m_bContinuousDepth ? kNavigationCells : kNavigationBlocks;
  // Doubling goes on until the sampled cells fit the limit: 1000 by 1000 cells start at step 2,
  // and the continuous surface stops at 4 with 250 * 250, the blocks at 8 with 125 * 125. On
  // release of the button the next build returns to the finer step.
  if (st.m_bLeftDown || st.m_bRightDown)
    while (static_cast<int64_t>(rows / s) * (cols / s) > most && s < rows + cols) s *= 2;
  if (st.m_bContinuousDepth)
    DrawSurface(mesh, layer, height, s);
  else
    DrawSurface2(mesh, layer, height, s);
}
