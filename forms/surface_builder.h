// The three-dimensional display of a raster view as data: the light and the model-view matrix
// of the scene, the sampling step, and the surface over the height layer as primitives the
// widget replays with lighting on and flat shading.
//
// Every vertex carries the normal and the material colour that are current when it is
// emitted, so a primitive replays as vertex arrays exactly as the same calls made one vertex
// at a time would draw it (flat shading takes a face's lighting from its last vertex).
// Vertices are (column, row, height): row 0 the southern edge, the height the height layer's
// value of the cell (float cells truncated toward zero).
//
// Building reads the layers' cells; the caller holds the layer's busy flag. Rebuilding into
// the same mesh allocates only while it grows. User-interface thread.
#pragma once

#include <cstdint>
#include <vector>

#include "forms/gl_view_state.h"

class CSRaster;

// The OpenGL mode of a primitive.
enum class SurfacePrimitiveMode { TriangleStrip, QuadStrip, Quads, LineStrip };

struct SurfacePrimitive {
  SurfacePrimitiveMode mode;
  int first;  // the first vertex
  int count;

  bool operator==(const SurfacePrimitive&) const = default;
};

struct SurfaceMesh {
  std::vector<float> xyz;      // 3 per vertex
  std::vector<float> normal;   // 3 per vertex
  std::vector<float> colour;   // red, green, blue 0..1 per vertex (alpha 1)
  std::vector<SurfacePrimitive> primitives;
  int step = 1;

  int VertexCount() const { return static_cast<int>(xyz.size() / 3); }
  void Clear();

  bool operator==(const SurfaceMesh&) const = default;
};

// The normal of the face through three integer points: the cross product of p1 - p2 and
// p2 - p3, normalised. Always 1.
int ComputeNormal(const int p1[3], const int p2[3], const int p3[3], float normal[3]);
// Divides the vector by its length unless that is 0.
void NormalizeVector(float v[3]);

// The step of both builders: 1 when a cell is at least a pixel, else the cells per pixel
// truncated (1 when not positive); a layer above 400 cells in either direction multiplies it
// by (the larger side) / 400.
int surface_step(const RasterViewState& st, int rows, int cols);

// The directional light of the scene in eye coordinates: (lightX - 20, lightY - 5, -10, 0).
void surface_light_position(const RasterViewState& st, float position[4]);

// The model-view matrix of the surface (column-major): translate (panX, panY, -0.1), scale
// (2 cell width, 2 cell height, 1), the rotation, scale (zoom / columns, zoom / rows,
// exaggeration zoom 0.5 / n), translate (-columns / 2, -rows / 2, -(n / 2)), where n is the
// number of values of the height layer's range.
void surface_model_view(const RasterViewState& st, int rows, int cols, int64_t height_range,
                        float matrix[16]);

// The continuous surface: one triangle strip per used row, then the white grid (line strips
// about every tenth of the layer each way). A value outside the layer's colour table takes
// the colour of the table's nearest end.
void DrawSurface(SurfaceMesh& mesh, const CSRaster& layer, const CSRaster& height, int step);
// The blocks: one quadrilateral strip of flat tops and the walls between columns per used
// row, then one list of quadrilaterals for the walls between rows.
void DrawSurface2(SurfaceMesh& mesh, const CSRaster& layer, const CSRaster& height, int step);

// The surface the view draws: the step from the view's fields (while a mouse button is held,
// doubled until at most 250 x 250 cells are drawn), then the builder chosen by
// m_bContinuousDepth. The layers must have the same rows and columns and one value per cell.
void build_surface(SurfaceMesh& mesh, const RasterViewState& st, const CSRaster& layer,
                   const CSRaster& height);
