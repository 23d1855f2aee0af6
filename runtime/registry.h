// The variable registry: the variable table of one landscape event or one cell expression.
//
// One heap block holds the header and the entries, with room to spare so that registering
// grows it only now and then (the block may move). Entries lie in the type order layer,
// aspatial, event, cluster, cell, output; each entry's variable code follows from its
// position, so registering a variable renumbers what comes after it and expressions must be
// resolved after the last registration. Names are found through an index of the block, so
// registering n variables and looking names up cost O(n) overall. Every error is reported
// with the module word "REG". Data pointers in entries are malloc'ed when the entry owns
// them; output entries' data is freed with free() by registry_free.
#pragma once

#include <cstdint>

class CLegend;  // raster/legend.h; held opaquely here

// Variable type of a registry entry, stored in one byte.
enum RegistryVarType : uint8_t {
  REG_VAR_LAYER = 0,     // spatial variable: one or more values per cell
  REG_VAR_ASPATIAL = 1,  // global variable: one value, a vector or a table
  REG_VAR_OUTPUT = 2,    // output (record) variable
  REG_VAR_EVENT = 3,     // event (population) variable
  REG_VAR_CLUSTER = 4,   // cluster, opening or group variable
  REG_VAR_CELL = 5,      // cell or agent variable
  REG_VAR_LOCAL = 6,     // local variable: counted only, no entry
  REG_VAR_SYSTEM = 7,    // system variable: only an answer of registry_type_of
};

// Container type of an entry.
enum RegistryContainerType : uint8_t {
  REG_CONTAINER_PLAIN = 0,
  REG_CONTAINER_SET = 1,
  REG_CONTAINER_GRAPH = 2,
  REG_CONTAINER_TREE = 3,
  REG_CONTAINER_LIST = 4,
  REG_CONTAINER_FUNCTION = 5,  // the value is the handle of a CellExpression
};

// Modes of an aspatial entry, kept in its sub-index.
enum RegistryGlobalMode : int32_t {
  REG_GLOBAL_VARIABLE = 0,
  REG_GLOBAL_CONSTANT = 1,
  REG_GLOBAL_LOCAL = 2,
};

// Variable codes and the frame slots they index.
enum VarCode : int32_t {
  VAR_CODE_LOCATION = 0,
  VAR_CODE_SOURCE_LOCATION = 1,
  VAR_CODE_UNWRAPPED_LOCATION = 2,
  VAR_CODE_INDEX = 3,
  VAR_CODE_EVENT_ID = 4,
  VAR_CODE_RUN = 5,
  VAR_CODE_TIME = 6,
  VAR_CODE_SYS_TMP = 7,
  VAR_CODE_END_TIME = 8,
  VAR_CODE_LOCALS = 9,
  VAR_CODE_EVENT_VARS = 10,
  VAR_CODE_CLUSTER_VARS = 11,
  VAR_CODE_CELL_VARS = 12,
  VAR_CODE_SOURCE_CELL_VARS = 13,
  VAR_CODE_OUTPUTS = 14,
  VAR_CODE_FIRST_GLOBAL = 15,
};

constexpr int REG_NAME_LENGTH = 80;      // characters of a name, without the NUL
constexpr int REG_NUM_SYSTEM_NAMES = 9;  // system names and aliases for codes 0 to 8

// Usage flags of an entry.
constexpr int16_t REG_USAGE_ASSIGNED = 0x1;  // appears on a left-hand side
constexpr int16_t REG_USAGE_READ = 0x2;      // appears on a right-hand side

struct RegistryEntry {
  uint8_t ownsData;       // 1 when the registry allocated the data and frees it
  uint8_t cellType;       // RasterCellType of layer data, set when data is attached
  uint8_t varType;        // RegistryVarType
  uint8_t containerType;  // RegistryContainerType
  int32_t varCode;        // assigned from the entry's position
  int32_t subIndex;       // layer group -n / -1; aspatial mode; position within types 2 to 5
  int32_t numChannels;    // values per cell; aspatial value count; output record identifier
  int16_t elementWidth;   // doubles per element of a structured variable
  int16_t edgeWidth;      // doubles per edge of a GRAPH
  char name[REG_NAME_LENGTH + 1];
  int16_t usageFlags;  // REG_USAGE_* bits
  double lowerBound;   // 0.0 by default; an aspatial's table row length
  double upperBound;   // -1.0 by default; below the lower bound means unbounded
  void* data;          // layer cells or the aspatial's doubles; null until attached
  CLegend* labels;     // the legend whose labels name the values; null when none
};

// The header; the entries follow it in the same block (entries points at them).
struct Registry {
  int32_t rows;
  int32_t cols;
  int32_t cells;            // rows x cols; written by the owner
  int32_t numExternalVars;  // numLayers + numAspatials
  int32_t numDefinedVars;   // the number of entries
  int32_t numLayers;        // counts of the types 0 to 6
  int32_t numAspatials;
  int32_t numOutputs;
  int32_t numEventVars;
  int32_t numClusterVars;
  int32_t numCellVars;
  int32_t numLocals;
  int32_t firstLayerCode;  // numAspatials + 15
  int32_t layerStart;      // start index of the entries of the types 0 to 5
  int32_t aspatialStart;
  int32_t outputStart;
  int32_t eventStart;
  int32_t clusterStart;
  int32_t cellStart;
  RegistryEntry* entries;       // max(1, numDefinedVars) entries in the same block
  int32_t capacity;             // entries the block has room for
  struct RegistryNames* names;  // the name index; owned, rebuilt when a rename may stale it
};

// Creation and registration.
Registry* registry_create(int cols, int rows, int numLayers, int numAspatials, int numOutputs,
                          int numEventVars, int numClusterVars, int numCellVars, int numLocals);
void registry_free(Registry* registry);
int registry_register_variable(Registry** registry, const char* name, int varType,
                               int containerType, int numChannels, int rowLength, int elementWidth,
                               int edgeWidth);
int registry_validate(const Registry* registry);

// Lookup.
int registry_find(const Registry* registry, const char* name);
int registry_index_of_code(const Registry* registry, int varCode, int element);
const char* registry_name_of(const Registry* registry, int index);
const char* registry_system_name(int j);
int registry_type_of(const Registry* registry, const char* name);
void registry_rename(Registry* registry, int index, const char* name);

// Bounds.
int registry_get_bounds(const Registry* registry, int index, double* lower, double* upper);
int registry_set_bounds(Registry* registry, int index, double lower, double upper, int check);
double registry_get_lower_bound(const Registry* registry, int index);
double registry_get_upper_bound(const Registry* registry, int index);

// Data and single cells.
void registry_cell_to_row_col(const Registry* registry, int cell, int* row, int* col);
void* registry_get_data(const Registry* registry, int index);
int registry_get_cell(const Registry* registry, int index, int cell, double* value);
int registry_set_cell(Registry* registry, int index, int cell, double value);
int registry_register_data(Registry* registry, void* data, const char* name, int rowsOrCount,
                           int cols, int cellType, CLegend* labels);
int registry_reset(Registry* registry, const char* name);

// Global modes.
int registry_set_global_mode(Registry* registry, const char* name, int mode);
int registry_is_constant(const Registry* registry, const char* name);
int registry_is_local(const Registry* registry, const char* name);
