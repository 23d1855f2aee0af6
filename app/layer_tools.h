// The layer tools of the application's document: aligning a layer onto another layer's grid,
// resizing it to a window of rows and columns, rescaling it to another cell size. The
// operations are CMarboDoc::AlignLayer, ResizeLayer and RescaleLayer; this header holds what
// their dialogs share with them.
//
// Row 0 of a layer is its southernmost row, column 0 its westernmost column. Everything runs
// on the user-interface thread (in batch mode, the main thread).
#pragma once

class CSRaster;

// Where the cells of a layer land in the grid of the layer it is aligned with.
struct AlignPlacement {
  int top;
  int bottom;
  int left;
  int right;
};
// The placement of layer onto the grid of with: rows and columns rounded to the nearest cell
// of with's cell size; layer keeps its own cell count.
AlignPlacement align_placement(const CSRaster& with, const CSRaster& layer);

// Aggregation rules of RescaleLayer for factors above 1.
enum RescaleMethod : int {
  RESCALE_MODE = 0,        // the most frequent value, the smallest on ties
  RESCALE_MEAN = 1,        // the mean of the larger class split at the threshold
  RESCALE_LOWER_LEFT = 2,  // the block's first cell
  RESCALE_RANDOM = 3,      // a randomly placed cell of the block
  RESCALE_MINIMUM = 4,
  RESCALE_MAXIMUM = 5,
};
