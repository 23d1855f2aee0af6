// The three-dimensional surface as primitives: normals of the continuous surface, the walls of
// the blocks, the step, the grid of small layers, the light and the model-view matrix.
#include "forms/surface_builder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "forms/navigator.h"
#include "raster/raster.h"

namespace {

using Vec = std::array<float, 3>;

// A rows x cols layer of the given type holding values row-major from the south-west, over
// the range lo..hi; colour of value v: (v / 10, 0.5, 1 - v / 10).
std::unique_ptr<CSRaster> make_layer(int rows, int cols, const std::vector<double>& values,
                                     RasterCellType type = RASTER_INT32, int lo = 0, int hi = 9) {
  auto l = std::make_unique<CSRaster>();
  l->Init(rows, cols, type);
  l->SetRange(lo, hi);
  l->Allocate();
  for (int v = lo; v <= hi; ++v) l->SetRGB(v, v / 10.0f, 0.5f, 1 - v / 10.0f);
  for (size_t i = 0; i < values.size(); ++i) {
    void* d = l->GetData();
    switch (type) {
      case RASTER_INT8: static_cast<int8_t*>(d)[i] = static_cast<int8_t>(values[i]); break;
      case RASTER_INT16: static_cast<int16_t*>(d)[i] = static_cast<int16_t>(values[i]); break;
      case RASTER_INT32: static_cast<int32_t*>(d)[i] = static_cast<int32_t>(values[i]); break;
      case RASTER_FLOAT32: static_cast<float*>(d)[i] = static_cast<float>(values[i]); break;
      case RASTER_FLOAT64: static_cast<double*>(d)[i] = values[i]; break;
    }
  }
  l->SetValid(1);
  return l;
}

Vec colour_of_value(int v) { return {v / 10.0f, 0.5f, 1 - v / 10.0f}; }

Vec at(const std::vector<float>& a, int vertex) {
  return {a[vertex * 3], a[vertex * 3 + 1], a[vertex * 3 + 2]};
}

void expect_near(const Vec& got, const Vec& want, const char* what, int vertex) {
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(got[k], want[k], 1e-5) << what << " of vertex " << vertex << ", component " << k;
}

TEST(ComputeNormal, IsTheNormalisedCrossProductOfTheTwoEdges) {
  struct Case {
    std::array<int, 3> p1, p2, p3;
    Vec normal;
  } cases[] = {
      {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1}},  // a flat face
      {{0, 0, 0}, {0, 1, 0}, {1, 0, 1}, {float(M_SQRT1_2), 0, float(-M_SQRT1_2)}},
      {{0, 0, 0}, {3, 0, 0}, {3, 4, 0}, {0, 0, 1}},
      {{1, 1, 1}, {1, 1, 1}, {2, 2, 2}, {0, 0, 0}},  // no face: length 0 stays
      // Heights far apart: the products exceed 32 bits but the direction is still right.
      {{0, 0, -2000000000}, {0, 1, 2000000000}, {1, 0, -2000000000}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    float n[3];
    EXPECT_EQ(ComputeNormal(c.p1.data(), c.p2.data(), c.p3.data(), n), 1);
    expect_near({n[0], n[1], n[2]}, c.normal, "normal", 0);
  }
}

// 2 x 2 heights rising one step to the east (row 0: 0 1, row 1: 0 1), in every cell type,
// fractions truncated toward zero.
class TwoByTwo : public testing::TestWithParam<RasterCellType> {};

TEST_P(TwoByTwo, TheStripsCarryTheSlopeNormalsAndTheEdgeCellsAreFlat) {
  const bool real = GetParam() == RASTER_FLOAT32 || GetParam() == RASTER_FLOAT64;
  const auto height = make_layer(2, 2, real ? std::vector<double>{0.7, 1.9, -0.6, 1.2}
                                            : std::vector<double>{0, 1, 0, 1},
                                 GetParam());
  const auto layer = make_layer(2, 2, {1, 2, 3, 4});
  SurfaceMesh mesh;
  DrawSurface(mesh, *layer, *height, 1);
  // Two strips of 6 vertices, then 3 row lines and 3 column lines of 3 points each.
  ASSERT_EQ(mesh.primitives.size(), 8u);
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(mesh.primitives[k].mode, SurfacePrimitiveMode::TriangleStrip);
    EXPECT_EQ(mesh.primitives[k].count, 6);
  }
  for (int k = 2; k < 8; ++k) {
    EXPECT_EQ(mesh.primitives[k].mode, SurfacePrimitiveMode::LineStrip);
    EXPECT_EQ(mesh.primitives[k].count, 3);
  }
  const Vec slope{float(M_SQRT1_2), 0, float(-M_SQRT1_2)}, flat{0, 0, -1};
  struct Want {
    Vec xyz, normal;
    int value;  // whose colour
  } row0[] = {
      {{0, 0, 0}, slope, 1}, {{0, 1, 0}, slope, 1}, {{1, 0, 1}, slope, 1},
      {{1, 1, 1}, slope, 1}, {{2, 0, 1}, flat, 2},  {{2, 1, 1}, flat, 2},
  };
  for (int v = 0; v < 6; ++v) {
    expect_near(at(mesh.xyz, v), row0[v].xyz, "position", v);
    expect_near(at(mesh.normal, v), row0[v].normal, "normal", v);
    expect_near(at(mesh.colour, v), colour_of_value(row0[v].value), "colour", v);
  }
  // The northern row repeats its own heights for the row beyond: the same slope, no rise.
  const int first = mesh.primitives[1].first;
  expect_near(at(mesh.xyz, first + 1), {0, 2, 0}, "position", first + 1);
  expect_near(at(mesh.normal, first + 1), slope, "normal", first + 1);
  // The grid is white; the last row line runs along the last row's heights.
  const SurfacePrimitive& top = mesh.primitives[4];
  for (int v = top.first; v < top.first + top.count; ++v)
    expect_near(at(mesh.colour, v), {1, 1, 1}, "grid colour", v);
  expect_near(at(mesh.xyz, top.first + 1), {1, 2, 1}, "grid point", top.first + 1);
  expect_near(at(mesh.xyz, top.first + 2), {2, 2, 1}, "grid point", top.first + 2);
}

INSTANTIATE_TEST_SUITE_P(CellTypes, TwoByTwo,
                         testing::Values(RASTER_INT8, RASTER_INT16, RASTER_INT32, RASTER_FLOAT32,
                                         RASTER_FLOAT64));

// A wall of the block display: where it stands and how it faces, and whose colour it has.
struct Wall {
  int x, y;       // its first vertex's column and row
  int lo, hi;     // the heights it spans
  Vec normal;
  int value;      // the cell value whose colour it takes
};
bool operator==(const Wall& a, const Wall& b) {
  return a.x == b.x && a.y == b.y && a.lo == b.lo && a.hi == b.hi && a.normal == b.normal &&
         a.value == b.value;
}
std::ostream& operator<<(std::ostream& os, const Wall& w) {
  return os << "{" << w.x << "," << w.y << " " << w.lo << ".." << w.hi << " n(" << w.normal[0]
            << "," << w.normal[1] << "," << w.normal[2] << ") v" << w.value << "}";
}

// The walls of a block mesh whose layer values are 0..9: pairs of strip vertices that face
// east or west, and the quadrilaterals between rows.
std::vector<Wall> walls_of(const SurfaceMesh& mesh) {
  auto value_of = [&](int v) { return static_cast<int>(std::lround(mesh.colour[v * 3] * 10)); };
  std::vector<Wall> walls;
  for (const SurfacePrimitive& p : mesh.primitives) {
    if (p.mode == SurfacePrimitiveMode::QuadStrip) {
      for (int v = p.first; v < p.first + p.count; v += 2) {
        if (mesh.normal[v * 3] == 0) continue;
        const int x = static_cast<int>(mesh.xyz[v * 3]), y = static_cast<int>(mesh.xyz[v * 3 + 1]);
        const int before = static_cast<int>(mesh.xyz[(v - 1) * 3 + 2]);
        const int g = static_cast<int>(mesh.xyz[v * 3 + 2]);
        walls.push_back({x, y, std::min(before, g), std::max(before, g), at(mesh.normal, v),
                         value_of(v)});
      }
    } else if (p.mode == SurfacePrimitiveMode::Quads) {
      for (int v = p.first; v < p.first + p.count; v += 4) {
        const int e = static_cast<int>(mesh.xyz[v * 3 + 2]), g = static_cast<int>(mesh.xyz[v * 3 + 5]);
        walls.push_back({static_cast<int>(mesh.xyz[v * 3]), static_cast<int>(mesh.xyz[v * 3 + 1]),
                         std::min(e, g), std::max(e, g), at(mesh.normal, v), value_of(v)});
      }
    }
  }
  return walls;
}

TEST(DrawSurface2, WallsStandOnlyBetweenCellsOfDifferentHeightInTheLowerSidesView) {
  // Heights (row 0 at the south)   layer values r * 3 + c
  //   row 2: 2 1 1                 6 7 8
  //   row 1: 1 1 3                 3 4 5
  //   row 0: 1 2 2                 0 1 2
  const auto height = make_layer(3, 3, {1, 2, 2, 1, 1, 3, 2, 1, 1});
  const auto layer = make_layer(3, 3, {0, 1, 2, 3, 4, 5, 6, 7, 8});
  SurfaceMesh mesh;
  DrawSurface2(mesh, *layer, *height, 1);
  const Vec west{-1, 0, 0}, east{1, 0, 0}, south{0, -1, 0}, north{0, 1, 0};
  const std::vector<Wall> want = {
      // Between columns: a cell lower than its eastern neighbour shows the neighbour's
      // colour facing west; a higher one its own colour facing east.
      {1, 0, 1, 2, west, 1},
      {2, 1, 1, 3, west, 5},
      {1, 2, 1, 2, east, 6},
      // Between rows, on the line between them.
      {1, 1, 1, 2, north, 1},
      {2, 1, 2, 3, south, 5},
      {0, 2, 1, 2, south, 6},
      {2, 2, 1, 3, north, 5},
  };
  EXPECT_EQ(walls_of(mesh), want);
  // Each row is one strip: two first vertices, two per cell top, two per wall.
  ASSERT_EQ(mesh.primitives.size(), 4u);
  EXPECT_EQ(mesh.primitives[0].count, 2 + 6 + 2);
  EXPECT_EQ(mesh.primitives[3].mode, SurfacePrimitiveMode::Quads);
  EXPECT_EQ(mesh.primitives[3].count, 4 * 4);
  // The first cell's top faces up in its own colour.
  expect_near(at(mesh.xyz, 2), {1, 0, 1}, "position", 2);
  expect_near(at(mesh.normal, 2), {0, 0, 1}, "normal", 2);
  expect_near(at(mesh.colour, 2), colour_of_value(0), "colour", 2);
}

TEST(DrawSurface2, AFlatHeightLayerHasNoWallsAndEveryNormalFacesUp) {
  const auto height = make_layer(3, 4, std::vector<double>(12, 5.0));
  const auto layer = make_layer(3, 4, std::vector<double>(12, 1.0));
  SurfaceMesh blocks, surface;
  DrawSurface2(blocks, *layer, *height, 1);
  EXPECT_TRUE(walls_of(blocks).empty());
  for (const SurfacePrimitive& p : blocks.primitives)
    EXPECT_EQ(p.mode, SurfacePrimitiveMode::QuadStrip);
  DrawSurface(surface, *layer, *height, 1);
  for (int v = 0; v < surface.VertexCount(); ++v) {
    EXPECT_EQ(surface.normal[v * 3], 0);
    EXPECT_EQ(surface.normal[v * 3 + 1], 0);
    EXPECT_EQ(std::abs(surface.normal[v * 3 + 2]), 1);
  }
}

TEST(SurfaceStep, ThinsSmallCellsAndLayersAbove400Cells) {
  struct Case {
    float pixels_per_cell, cells_per_pixel;
    int rows, cols, step;
  } cases[] = {
      {2.0f, 0.5f, 500, 1000, 2},   // 1000 columns: every second
      {2.0f, 0.5f, 400, 400, 1},
      {1.0f, 1.0f, 401, 10, 1},     // 401 / 400 is 1
      {1.0f, 1.0f, 800, 300, 2},
      {0.5f, 2.7f, 100, 100, 2},    // cells per pixel truncated
      {0.25f, 4.0f, 1000, 1000, 8},
      {0.5f, 0.0f, 10, 10, 1},      // no projection yet
  };
  for (const Case& c : cases) {
    RasterViewState st;
    st.m_fPixelsPerCell = c.pixels_per_cell;
    st.m_fCellsPerPixel = c.cells_per_pixel;
    EXPECT_EQ(surface_step(st, c.rows, c.cols), c.step) << c.rows << " x " << c.cols;
  }
}

TEST(SurfaceStep, AHeldButtonCoarsensALargeSurfaceUntilReleased) {
  // At most 250 x 250 cells of the continuous surface and 125 x 125 blocks while a button is
  // held; a small layer keeps its step.
  struct Case {
    int side;
    bool continuous, left, right;
    int step;
  } cases[] = {
      {1000, true, false, false, 2},  {1000, true, true, false, 4},
      {1000, true, false, true, 4},   {1000, false, true, true, 8},
      {1000, false, false, false, 2}, {200, true, true, false, 1},
      {200, false, false, true, 2},   {3, false, true, false, 1},
  };
  for (const Case& c : cases) {
    const auto height = make_layer(c.side, c.side, {});
    const auto layer = make_layer(c.side, c.side, {});
    RasterViewState st;
    st.m_fPixelsPerCell = st.m_fCellsPerPixel = 1.0f;
    st.m_bContinuousDepth = c.continuous;
    st.m_bLeftDown = c.left;
    st.m_bRightDown = c.right;
    SurfaceMesh mesh;
    build_surface(mesh, st, *layer, *height);
    EXPECT_EQ(mesh.step, c.step) << c.side << (c.continuous ? " surface" : " blocks")
                                 << (c.left ? " left" : "") << (c.right ? " right" : "");
  }
}

TEST(DrawSurface, ThinLayersAndCoarseStepsStayInsideTheLayer) {
  // Fewer than 10 rows or columns put the grid lines one apart; a step larger than the layer
  // starts the last lines at its first row and column. AddressSanitizer checks every read.
  struct Case {
    int rows, cols, step, row_lines, col_lines;
  } cases[] = {{5, 5, 1, 6, 6}, {1, 3, 2, 2, 4}, {3, 1, 4, 4, 2}, {20, 30, 1, 11, 11}};
  for (const Case& c : cases) {
    const auto height = make_layer(c.rows, c.cols, std::vector<double>(c.rows * c.cols, 3.0));
    const auto layer = make_layer(c.rows, c.cols, {});
    SurfaceMesh mesh;
    DrawSurface(mesh, *layer, *height, c.step);
    int strips = 0, lines = 0;
    for (const SurfacePrimitive& p : mesh.primitives)
      (p.mode == SurfacePrimitiveMode::TriangleStrip ? strips : lines) += 1;
    EXPECT_EQ(strips, (c.rows + c.step - 1) / c.step) << c.rows << " x " << c.cols;
    EXPECT_EQ(lines, c.row_lines + c.col_lines) << c.rows << " x " << c.cols;
  }
}

TEST(SurfaceScene, TheLightFollowsItsOffsets) {
  RasterViewState st;
  float p[4];
  surface_light_position(st, p);
  EXPECT_EQ((std::array<float, 4>{p[0], p[1], p[2], p[3]}), (std::array<float, 4>{-20, -5, -10, 0}));
  st.m_fLightX = 3;
  st.m_fLightY = -4;
  surface_light_position(st, p);
  EXPECT_EQ((std::array<float, 4>{p[0], p[1], p[2], p[3]}), (std::array<float, 4>{-17, -9, -10, 0}));
}

Vec transform(const float m[16], Vec p) {
  Vec out;
  for (int r = 0; r < 3; ++r) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
  return out;
}

TEST(SurfaceScene, TheModelViewCentresTheLayerAndSpansAFullRangeOverAQuarterOfTheCube) {
  // 40 columns x 20 rows, heights 10..19 (n = 10, centred on n / 2 = 5), cells half a unit.
  RasterViewState st;
  st.m_fCellWidth = st.m_fCellHeight = 0.5f;
  struct Case {
    float zoom, exaggeration, pan_x, rotate_y;
    Vec point, want;
  } cases[] = {
      {1, 1, 0, 0, {20, 10, 5}, {0, 0, -0.1f}},     // the centre
      {1, 1, 0, 0, {40, 10, 5}, {0.5f, 0, -0.1f}},  // the eastern edge
      {1, 1, 0, 0, {20, 20, 15}, {0, 0.5f, 0.4f}},  // a full range up: 0.5
      {2, 3, 0, 0, {20, 10, 6}, {0, 0, -0.1f + 0.3f}},
      {1, 1, 0.25f, 0, {20, 10, 5}, {0.25f, 0, -0.1f}},
      // A quarter turn about the vertical screen axis puts east towards the viewer's back.
      {1, 1, 0, 90, {40, 10, 5}, {0, 0, -0.1f - 0.5f}},
  };
  for (const Case& c : cases) {
    st.m_fZoom = c.zoom;
    st.m_fExaggeration = c.exaggeration;
    st.m_fPanX = c.pan_x;
    nav_rotation_matrix(c.rotate_y, 0, 1, 0, st.m_rotation);
    float m[16];
    surface_model_view(st, 20, 40, 10, m);
    expect_near(transform(m, c.point), c.want, "transformed", 0);
  }
}

}  // namespace
