/*
 * Keeps typed, named variables in one heap block and finds them by name, code or index.
 * Registering a variable opens a gap at the end of its type's group, shifts the later entries up
 * and recomputes the group starts; a name lookup yields a type and a place, which the current
 * starts turn into an index. Data is attached afterwards to layers and aspatials, borrowed from
 * the caller or allocated here, and the cell accessors refuse an entry until then. Indexes, entry
 * pointers and layer codes taken before a registration may be out of date after it.
 */
#include "runtime/registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>

#include "runtime/cell_types.h"
#include "runtime/error_report.h"
#include "runtime/input_limits.h"

namespace {

constexpr const char* kModule = "REG";

// The position in this table is the system variable's code, and registry_find returns the first
// match, so "Location" always resolves to code 0 although codes 1 and 2 carry the same name.
const char* const kSystemNames[REG_NUM_SYSTEM_NAMES] = {
    "Location", "Location", "Location", "Index", "EventId", "Run", "Time", "sysTmp", "EndTime"};
// Searched only after every system name has failed to match; "RunNumber" therefore leads to the
// same code 5 as "Run".
const char* const kSystemAliases[REG_NUM_SYSTEM_NAMES] = {"",          "",     "", "",       "",
                                                          "RunNumber", "Time", "", "EndTime"};

// Where an entry lies: its type and its place within the type's group. Registration appends
// to a group, so this stays true while other groups grow.
struct NamePlace {
  uint8_t type;
  int32_t k;
};

// is_transparent together with std::equal_to<> lets the map be searched with a string_view, so a
// lookup builds no temporary std::string.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

}  // namespace

// The first entry of each name, as registry_find's linear order would meet it.
struct RegistryNames {
  std::unordered_map<std::string, NamePlace, NameHash, std::equal_to<>> first;
  bool stale = true;  // rebuild before the next lookup
};

namespace {

// report_error with a printf-style message.
template <typename... Args>
void report(const char* format, Args... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  report_error(text, kModule);
}

template <typename... Args>
void log_formatted(const char* format, Args... args) {
  char text[512];
  std::snprintf(text, sizeof text, format, args...);
  log_text(text);
}

// Copies at most REG_NAME_LENGTH characters and ends the name.
void copy_name(char* dst, const char* src) {
  // A null source gives an empty name. Because memmove accepts overlapping ranges, the source may
  // be the entry's own name, as when a pointer from registry_name_of is passed back to
  // registry_rename.
  const size_t n = src ? strnlen(src, REG_NAME_LENGTH) : 0;
  if (n) std::memmove(dst, src, n);
  dst[n] = '\0';
}

// Where the registry keeps the count and the first index of each variable type's entries;
// any other type is a local, counted in numLocals and placed after the defined variables.
struct TypeFields {
  int type;
  int32_t Registry::*count;
  int32_t Registry::*start;
};
constexpr TypeFields kTypeFields[] = {
    {REG_VAR_LAYER, &Registry::numLayers, &Registry::layerStart},
    {REG_VAR_ASPATIAL, &Registry::numAspatials, &Registry::aspatialStart},
    {REG_VAR_OUTPUT, &Registry::numOutputs, &Registry::outputStart},
    {REG_VAR_EVENT, &Registry::numEventVars, &Registry::eventStart},
    {REG_VAR_CLUSTER, &Registry::numClusterVars, &Registry::clusterStart},
    {REG_VAR_CELL, &Registry::numCellVars, &Registry::cellStart},
};
constexpr TypeFields kLocalFields{REG_VAR_LOCAL, &Registry::numLocals, &Registry::numDefinedVars};

const TypeFields& fields_of(int type) {
  for (const TypeFields& f : kTypeFields)
    if (f.type == type) return f;
  return kLocalFields;
}

// Returns a reference into the header so that callers can add to the count. The reference dies
// when make_room moves the block.
int32_t& count_of(Registry* reg, int type) { return reg->*fields_of(type).count; }

int32_t start_of(const Registry* reg, int type) { return reg->*fields_of(type).start; }

// Sets the default state: no name, no data, one channel and bounds 0.0 and -1.0, which read as
// unbounded because the upper lies below the lower. Nothing is freed here, so an entry that owns
// data must be released or moved elsewhere first.
void init_entry(RegistryEntry* e) {
  std::memset(e, 0, sizeof *e);
  e->lowerBound = 0.0;
  e->upperBound = -1.0;
  e->numChannels = 1;
  e->data = nullptr;
  e->labels = nullptr;
}

// Layers and aspatials fill the first two groups, so one comparison with their combined count
// tells whether an index can have data attached through registry_register_data.
bool is_external(const Registry* reg, int index) {
  return index >= 0 && index < reg->numExternalVars;
}

// Values per layer entry (rows x cols x channels) without overflow; -1 when too large.
int64_t layer_values(const Registry* reg, const RegistryEntry* e) {
  int64_t rows = reg->rows > 0 ? reg->rows : 0;
  int64_t cols = reg->cols > 0 ? reg->cols : 0;
  int64_t channels = e->numChannels > 0 ? e->numChannels : 0;
  int64_t cells = rows * cols;
  // Rows and columns are below 2^31 each, so their product fits in 64 bits; the division then
  // tests the channels without multiplying. The factor 8 leaves headroom for byte counts: a result
  // other than -1 can still be multiplied by a cell width of up to eight bytes.
  if (channels != 0 && cells > std::numeric_limits<int64_t>::max() / 8 / channels) return -1;
  return cells * channels;
}

// Clears the pointer in both cases, but frees it only when the registry allocated it; a borrowed
// array stays with the caller.
void free_owned(RegistryEntry* e) {
  if (e->ownsData) std::free(e->data);
  e->data = nullptr;
  e->ownsData = 0;
}

// The counts' derived fields: external count, first layer code and group starts.
void set_layout(Registry* reg) {
  reg->numExternalVars = reg->numLayers + reg->numAspatials;
  reg->firstLayerCode = reg->numAspatials + VAR_CODE_FIRST_GLOBAL;
  reg->layerStart = 0;
  reg->aspatialStart = reg->numLayers;
  reg->eventStart = reg->aspatialStart + reg->numAspatials;
  reg->clusterStart = reg->eventStart + reg->numEventVars;
  reg->cellStart = reg->clusterStart + reg->numClusterVars;
  reg->outputStart = reg->cellStart + reg->numCellVars;
}

// Grows the block to hold at least need entries, doubling its room; false when out of memory
// (the registry is unchanged then).
bool make_room(Registry** registry, int64_t need) {
  Registry* reg = *registry;
  if (need <= reg->capacity) return true;
  int64_t room = int64_t{reg->capacity} * 2;
  if (room < need) room = need;
  if (room < 16) room = 16;
  // When doubling would pass the limit, the block grows to exactly the need, which
  // registry_register_variable has already held within kMaxRegistryEntries. Below it, a capacity
  // of 3 with a need of 4 doubles to 6 and is then raised to 16.
  if (room > kMaxRegistryEntries) room = need;
  const size_t bytes = sizeof(Registry) + static_cast<size_t>(room) * sizeof(RegistryEntry);
  void* block = std::realloc(reg, bytes);
  if (!block) return false;
  reg = static_cast<Registry*>(block);
  // The entries pointer still holds the address inside the old block after realloc, so it has to
  // be set again from the new header. The name index is a separate allocation and its pointer is
  // carried over unchanged.
  reg->entries = reinterpret_cast<RegistryEntry*>(reg + 1);
  reg->capacity = static_cast<int32_t>(room);
  *registry = reg;
  return true;
}

// Example: the second aspatial has k = 1, and with 2 layers it lies at 2 + 1 = 3. After another
// layer is registered the aspatial start becomes 3 and the same place gives 4, so the index needs
// no update.
int32_t position_of(const Registry* reg, NamePlace p) { return start_of(reg, p.type) + p.k; }

// Records a new entry's name unless an entry before it has that name.
void index_name(Registry* reg, const char* name, NamePlace place) {
  RegistryNames* names = reg->names;
  // A stale index is left alone, since the rebuild before the next lookup will read this entry
  // from the table anyway.
  if (!names || names->stale) return;
  try {
    auto [it, added] = names->first.try_emplace(name, place);
    // Equal names can occur, for instance when long names are cut to the same 80 characters. The
    // earlier position wins, whatever the order of registration, and the comparison relies on
    // set_layout having already run for the new entry.
    if (!added && position_of(reg, place) < position_of(reg, it->second)) it->second = place;
  } catch (const std::bad_alloc&) {
    names->stale = true;
  }
}

bool rebuild_names(const Registry* reg);

// The first entry of that name, or -1.
int find_entry(const Registry* reg, const char* name) {
  if (RegistryNames* names = reg->names) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (names->stale && !rebuild_names(reg)) break;  // out of memory: scan instead
      const auto it = names->first.find(std::string_view(name));
      // A miss is final and is not checked by a scan, so any code that changes an entry's name has
      // to mark the index stale, as registry_rename does.
      if (it == names->first.end()) return -1;
      const int32_t i = position_of(reg, it->second);
      if (i >= 0 && i < reg->numDefinedVars && std::strcmp(reg->entries[i].name, name) == 0)
        return i;
      names->stale = true;  // the entries changed behind the index
    }
  }
  for (int i = 0; i < reg->numDefinedVars; ++i)
    if (std::strcmp(reg->entries[i].name, name) == 0) return i;
  return -1;
}

// False when out of memory (the index then stays stale).
bool rebuild_names(const Registry* reg) {
  RegistryNames* names = reg->names;
  names->first.clear();
  try {
    names->first.reserve(static_cast<size_t>(reg->numDefinedVars));
    for (int i = 0; i < reg->numDefinedVars; ++i) {
      const RegistryEntry& e = reg->entries[i];
      const int32_t k = i - start_of(reg, e.varType);
      // try_emplace keeps an existing key, and the loop runs in index order, so the first of
      // several equal names stays, matching the linear scan.
      names->first.try_emplace(e.name, NamePlace{e.varType, k});
    }
  } catch (const std::bad_alloc&) {
    names->first.clear();
    return false;
  }
  names->stale = false;
  return true;
}

}  // namespace

// Makes a registry whose entries have their types, codes and sub-indexes but no names or data yet.
// Returns null for a negative count, too many variables or lack of memory, without a report.
// Locals are only counted and take no entry. The caller releases the result with registry_free.
Registry* registry_create(int cols, int rows, int numLayers, int numAspatials, int numOutputs,
                          int numEventVars, int numClusterVars, int numCellVars, int numLocals) {
  if (numLayers < 0 || numAspatials < 0 || numOutputs < 0 || numEventVars < 0 ||
      numClusterVars < 0 || numCellVars < 0 || numLocals < 0)
    return nullptr;
  int64_t defined =
      int64_t{numLayers} + numAspatials + numOutputs + numEventVars + numClusterVars + numCellVars;
  // The sum is taken in 64 bits, so it can be tested before it is narrowed to the 32-bit counts.
  if (defined > std::numeric_limits<int32_t>::max() - 64) return nullptr;
  // At least one slot is allocated, so entries points at an initialised entry even in an empty
  // registry.
  size_t slots = defined > 0 ? static_cast<size_t>(defined) : 1;
  // The index has a constructor and a destructor, so it lives outside the malloc'ed block, which
  // realloc may move byte by byte.
  RegistryNames* names = new (std::nothrow) RegistryNames;
  if (!names) return nullptr;
  void* block = std::malloc(sizeof(Registry) + slots * sizeof(RegistryEntry));
  if (!block) {
    delete names;
    return nullptr;
  }
  Registry* reg = static_cast<Registry*>(block);
  reg->entries = reinterpret_cast<RegistryEntry*>(reg + 1);
  reg->capacity = static_cast<int32_t>(slots);
  reg->names = names;
  reg->rows = rows;
  reg->cols = cols;
  // Multiplied in 64 bits and then cut to the low 32, which avoids signed overflow in the product.
  reg->cells = static_cast<int32_t>(static_cast<uint32_t>(int64_t{rows} * cols));
  reg->numLayers = numLayers;
  reg->numAspatials = numAspatials;
  reg->numOutputs = numOutputs;
  reg->numEventVars = numEventVars;
  reg->numClusterVars = numClusterVars;
  reg->numCellVars = numCellVars;
  reg->numLocals = numLocals;
  reg->numExternalVars = numLayers + numAspatials;
  reg->numDefinedVars = static_cast<int32_t>(defined);
  reg->firstLayerCode = numAspatials + VAR_CODE_FIRST_GLOBAL;
  reg->layerStart = 0;
  reg->aspatialStart = numLayers;
  reg->eventStart = reg->aspatialStart + numAspatials;
  reg->clusterStart = reg->eventStart + numEventVars;
  reg->cellStart = reg->clusterStart + numClusterVars;
  reg->outputStart = reg->cellStart + numCellVars;

  for (size_t i = 0; i < slots; ++i) init_entry(&reg->entries[i]);
  RegistryEntry* e = reg->entries;
  for (int i = 0; i < numLayers; ++i, ++e) {
    e->varType = REG_VAR_LAYER;
    e->varCode = reg->firstLayerCode + i;
  }
  for (int i = 0; i < numAspatials; ++i, ++e) {
    e->varType = REG_VAR_ASPATIAL;
    e->varCode = VAR_CODE_FIRST_GLOBAL + i;
  }
  struct Group {
    int type, code, count;
  };
  // The order must match the starts computed above, because the entries are filled one after
  // another. Entries of one group share a code and are told apart by subIndex, unlike layers and
  // aspatials, which have a code each.
  const Group groups[] = {{REG_VAR_EVENT, VAR_CODE_EVENT_VARS, numEventVars},
                          {REG_VAR_CLUSTER, VAR_CODE_CLUSTER_VARS, numClusterVars},
                          {REG_VAR_CELL, VAR_CODE_CELL_VARS, numCellVars},
                          {REG_VAR_OUTPUT, VAR_CODE_OUTPUTS, numOutputs}};
  for (const Group& g : groups) {
    for (int i = 0; i < g.count; ++i, ++e) {
      e->varType = static_cast<uint8_t>(g.type);
      e->varCode = g.code;
      e->subIndex = i;
    }
  }
  return reg;
}

// Layer and aspatial data is freed only when the registry owns it, while output data is always
// freed, so it must come from malloc or be null. Data of event, cluster and cell entries is left
// alone. The index goes before the block, because the block holds the pointer to it.
void registry_free(Registry* registry) {
  if (!registry) return;
  for (int i = 0; i < registry->numDefinedVars; ++i) {
    RegistryEntry* e = &registry->entries[i];
    if (e->varType == REG_VAR_LAYER || e->varType == REG_VAR_ASPATIAL) {
      if (e->ownsData) std::free(e->data);
    } else if (e->varType == REG_VAR_OUTPUT) {
      std::free(e->data);
    }
  }
  delete registry->names;
  std::free(registry);
}

namespace {

// What every call by name checks first: a registry (missing: the report no_registry) and a
// name. `verb` says what the call does ("reset"). False after reporting.
bool registry_and_name(const Registry* registry, const char* name, const char* no_registry,
                       const char* verb) {
  if (!registry) {
    report_error(no_registry, kModule);
    return false;
  }
  if (!name || !*name) {
    report("Attempt to %s invalid registry variable: empty varName", verb);
    return false;
  }
  return true;
}

// The entry of `name` among the first `limit` entries; null after reporting when there is
// none.
RegistryEntry* named_entry(Registry* registry, const char* name, const char* no_registry,
                           const char* verb, int limit) {
  if (!registry_and_name(registry, name, no_registry, verb)) return nullptr;
  // registry_find also answers for system names, with indexes from numDefinedVars upward. The
  // limit test below catches these before they could index past the entries.
  const int index = registry_find(registry, name);
  if (index < 0) {
    report("Attempt to %s non-existent registry variable %s", verb, name);
    return nullptr;
  }
  if (index >= limit) {
    report("Attempt to %s invalid registry variable %s", verb, name);
    return nullptr;
  }
  return &registry->entries[index];
}

}  // namespace

// Returns 1 on success, not an index, and -1 after a report. The block may move, so the registry
// is passed by address, and the caller must drop any pointer to the registry or its entries taken
// earlier. A name that matches a system variable is refused as a duplicate, because registry_find
// knows those names too.
int registry_register_variable(Registry** registry, const char* name, int varType,
                               int containerType, int numChannels, int rowLength, int elementWidth,
                               int edgeWidth) {
  int64_t toAdd = 1;
  if (varType == REG_VAR_LAYER && numChannels < 0) {
    // A negative channel count for a layer asks for a group of that many single-channel layers: -3
    // registers three entries. The negation is done in 64 bits, so even the smallest int is
    // handled.
    toAdd = -int64_t{numChannels};
    numChannels = 1;
  }
  if (!registry_and_name(registry ? *registry : nullptr, name,
                         "Attempt to modify in an invalid registry", "create"))
    return -1;
  if (numChannels <= 0) {
    report("Attempt to create invalid registry variable: invalid raster setup: numChannels = %d",
           numChannels);
    return -1;
  }
  Registry* old = *registry;
  if (registry_find(old, name) >= 0) {
    report("Attempt to add duplicate registry variable %s: internal varName", name);
    return -1;
  }
  if (varType == REG_VAR_SYSTEM) {
    report("Attempt to register a system variable: %s", name);
    return -1;
  }
  if (varType < 0 || varType > REG_VAR_SYSTEM) {
    report("Attempt to register invalid registry variable with type: %d", varType);
    return -1;
  }

  const bool local = varType == REG_VAR_LOCAL;
  // A local only raises the counter. Its name is not kept, so a second local of the same name is
  // not seen as a duplicate.
  if (local) {
    if (old->numLocals >= std::numeric_limits<int32_t>::max() / 2) {
      report_error("ERROR: Allocating memory for new registry", kModule);
      return -1;
    }
    ++old->numLocals;
    return 1;
  }
  if (old->numDefinedVars + int64_t{count_of(old, varType)} + toAdd + 1 >
      std::numeric_limits<int32_t>::max() / 2) {
    report_error("ERROR: Allocating memory for new registry", kModule);
    return -1;
  }
  if (old->numDefinedVars + toAdd > kMaxRegistryEntries) {
    report(
        "Attempt to register variable %s: the registry would hold %lld variables (at most "
        "%lld)",
        name, static_cast<long long>(old->numDefinedVars + toAdd),
        static_cast<long long>(kMaxRegistryEntries));
    return -1;
  }
  if (!make_room(registry, old->numDefinedVars + toAdd)) {
    report_error("ERROR: Allocating memory for new registry", kModule);
    return -1;
  }
  // make_room may have moved the block, so old must not be used from here on.
  Registry* reg = *registry;
  const int add = static_cast<int>(toAdd);
  // The end of the type's group, worked out from the starts and counts as they were before the
  // insertion. Both this and firstK have to be read before count_of is raised below.
  const int insertAt = start_of(reg, varType) + count_of(reg, varType);
  const int32_t firstK = count_of(reg, varType);
  // Shifts the later groups up by add entries; the ranges overlap, hence memmove. With 2 layers
  // and 3 aspatials, a new layer goes in at 2 and the aspatials move from 2..4 to 3..5. Ownership
  // of data moves along with the entry bytes.
  std::memmove(&reg->entries[insertAt + add], &reg->entries[insertAt],
               sizeof(RegistryEntry) * static_cast<size_t>(reg->numDefinedVars - insertAt));
  count_of(reg, varType) += add;
  reg->numDefinedVars += add;
  set_layout(reg);

  for (int k = 0; k < add; ++k) {
    RegistryEntry* e = &reg->entries[insertAt + k];
    // The gap still holds the bytes of entries that were just moved, including their data
    // pointers. They are overwritten and not freed, as the moved copies now hold that data.
    init_entry(e);
    e->varType = static_cast<uint8_t>(varType);
    e->containerType = static_cast<uint8_t>(containerType);
    if (k == 0) {
      copy_name(e->name, name);
    } else {
      // Members of a layer group after the first get generated names: registering "dem" with -3
      // gives "dem", "$dem$1" and "$dem$2".
      char buf[REG_NAME_LENGTH + 32];
      std::snprintf(buf, sizeof buf, "$%s$%d", name, k);
      copy_name(e->name, buf);
    }
    // For an aspatial this field carries the table's row length instead of a bound.
    e->lowerBound = varType == REG_VAR_ASPATIAL ? static_cast<double>(rowLength) : 0.0;
    e->numChannels = numChannels;
    e->elementWidth = static_cast<int16_t>(elementWidth);
    e->edgeWidth = static_cast<int16_t>(edgeWidth);
    switch (varType) {
      // Layers come first in the block, so insertAt is also the layer's number within its group.
      case REG_VAR_LAYER: e->varCode = reg->firstLayerCode + insertAt + k; break;
      case REG_VAR_ASPATIAL: e->varCode = VAR_CODE_FIRST_GLOBAL + firstK + k; break;
      case REG_VAR_EVENT: e->varCode = VAR_CODE_EVENT_VARS; break;
      case REG_VAR_CLUSTER: e->varCode = VAR_CODE_CLUSTER_VARS; break;
      case REG_VAR_CELL: e->varCode = VAR_CODE_CELL_VARS; break;
      default: e->varCode = VAR_CODE_OUTPUTS; break;
    }
    if (varType >= REG_VAR_OUTPUT) e->subIndex = firstK + k;
    // The first entry of a layer group holds the negated group size and the others hold -1, so a
    // group of three reads -3, -1, -1. A layer registered alone keeps 0.
    if (toAdd > 1) e->subIndex = k == 0 ? -static_cast<int32_t>(toAdd) : -1;
    index_name(reg, e->name, NamePlace{static_cast<uint8_t>(varType), firstK + k});
  }
  // Layer codes follow the globals.
  if (varType == REG_VAR_ASPATIAL) {
    // One more aspatial raises firstLayerCode, so the codes of all layers move up. With 2 layers
    // and 1 aspatial the layers have codes 16 and 17; the new aspatial takes 16 and the layers
    // become 17 and 18.
    for (int i = 0; i < reg->numLayers; ++i)
      reg->entries[reg->layerStart + i].varCode = reg->firstLayerCode + i;
  }
  return 1;
}

// Checks only that the header's totals agree with the counts per type; entries and locals are not
// looked at. Returns 1 or 0, unlike the calls here that fail with -1, and stops at the first
// mismatch.
int registry_validate(const Registry* registry) {
  if (!registry) {
    report_error("Invalid Registry: NULL", kModule);
    return 0;
  }
  const Registry* r = registry;
  if (r->numExternalVars != r->numLayers + r->numAspatials) {
    report(
        "Invalid Registry: Inconsistent number of registry (external) variables: "
        "numExternalVars(%d) NEQ numLayers(%d) + numAspatials(%d)",
        r->numExternalVars, r->numLayers, r->numAspatials);
    return 0;
  }
  int internal = r->numOutputs + r->numEventVars + r->numClusterVars + r->numCellVars;
  if (r->numDefinedVars != r->numExternalVars + internal) {
    report(
        "Invalid Registry: Inonsistent number of defined variables: numDefinedVars(%d) NEQ "
        "numLayers(%d) + numAspatials(%d) + numInternalVars(%d)",
        r->numDefinedVars, r->numLayers, r->numAspatials, internal);
    return 0;
  }
  return 1;
}

// Variables come before system names, and these before the aliases. A system variable is answered
// with numDefinedVars plus its code, which is not an index into entries, so callers must compare
// the result with numDefinedVars before using it as one. Returns -1 for null arguments or an
// unknown name.
int registry_find(const Registry* registry, const char* name) {
  if (!registry || !name) return -1;
  const int found = find_entry(registry, name);
  if (found >= 0) return found;
  for (int j = 0; j < REG_NUM_SYSTEM_NAMES; ++j)
    if (std::strcmp(kSystemNames[j], name) == 0) return registry->numDefinedVars + j;
  for (int j = 0; j < REG_NUM_SYSTEM_NAMES; ++j)
    if (std::strcmp(kSystemAliases[j], name) == 0) return registry->numDefinedVars + j;
  return -1;
}

// Turns a variable code back into an entry index, or -1 when no entry matches. Layers and
// aspatials are found from the code alone and ignore element; the event, cluster, cell and output
// codes each stand for a whole group, in which element selects the entry.
int registry_index_of_code(const Registry* registry, int varCode, int element) {
  if (!registry) return -1;
  const int first = registry->firstLayerCode;
  if (varCode < 0) {
    // A negative code leads to the same layer as its absolute value: with a first layer code of
    // 17, -18 gives index 1. The smallest int is excluded because it cannot be negated.
    if (varCode != std::numeric_limits<int>::min() && -varCode >= first) {
      int64_t index = int64_t{-varCode} - first + registry->layerStart;
      return index < registry->layerStart + registry->numLayers ? static_cast<int>(index) : -1;
    }
    return -1;
  }
  int64_t index;
  int64_t limit;
  if (varCode >= first) {
    index = int64_t{varCode} - first + registry->layerStart;
    limit = int64_t{registry->layerStart} + registry->numLayers;
  } else if (varCode >= VAR_CODE_FIRST_GLOBAL) {
    index = int64_t{registry->aspatialStart} + varCode - VAR_CODE_FIRST_GLOBAL;
    limit = int64_t{registry->aspatialStart} + registry->numAspatials;
  } else {
    int type;
    switch (varCode) {
      case VAR_CODE_EVENT_VARS: type = REG_VAR_EVENT; break;
      case VAR_CODE_CLUSTER_VARS: type = REG_VAR_CLUSTER; break;
      // Both cell codes lead to the same group of entries. System codes and the code for locals
      // have no entries and fall to the default.
      case VAR_CODE_CELL_VARS:
      case VAR_CODE_SOURCE_CELL_VARS: type = REG_VAR_CELL; break;
      case VAR_CODE_OUTPUTS: type = REG_VAR_OUTPUT; break;
      default: return -1;
    }
    const TypeFields& f = fields_of(type);
    index = int64_t{registry->*f.start} + element;
    limit = int64_t{registry->*f.start} + registry->*f.count;
    // An element outside its type's group names no entry of that type.
    if (element < 0) return -1;
  }
  return index < limit ? static_cast<int>(index) : -1;
}

// Undoes registry_find for system variables as well, and gives an empty string outside both
// ranges. For an entry the pointer leads into the registry's block, so it does not outlive a
// registration that moves the block, and a rename changes its text.
const char* registry_name_of(const Registry* registry, int index) {
  if (!registry || index < 0) return "";
  if (index < registry->numDefinedVars) return registry->entries[index].name;
  if (index - registry->numDefinedVars < REG_NUM_SYSTEM_NAMES)
    return kSystemNames[index - registry->numDefinedVars];
  return "";
}

const char* registry_system_name(int j) {
  return j >= 0 && j < REG_NUM_SYSTEM_NAMES ? kSystemNames[j] : "";
}

// Returns -1 for an unknown name, so the result must be tested before it is used as a
// RegistryVarType.
int registry_type_of(const Registry* registry, const char* name) {
  int index = registry_find(registry, name);
  if (index < 0) return -1;
  if (index >= registry->numDefinedVars) return REG_VAR_SYSTEM;
  return registry->entries[index].varType;
}

// Ignores an index outside the entries and takes a null name as empty. Replacing a non-empty name
// by a different one is logged but still carried out, and the new name is not compared with those
// of other entries.
void registry_rename(Registry* registry, int index, const char* name) {
  if (!registry || index < 0 || index >= registry->numDefinedVars) return;
  if (!name) name = "";
  RegistryEntry* e = &registry->entries[index];
  if (e->name[0] != '\0' && std::strcmp(e->name, name) != 0)
    log_formatted("Warning: New and old registry variable names differ: %s %s\n", e->name, name);
  copy_name(e->name, name);
  // The index still holds the old name as a key and lacks the new one, so the next lookup has to
  // rebuild it.
  if (registry->names) registry->names->stale = true;
}

int registry_get_bounds(const Registry* registry, int index, double* lower, double* upper) {
  if (!registry || index < 0 || index >= registry->numDefinedVars) return -1;
  if (lower) *lower = registry->entries[index].lowerBound;
  if (upper) *upper = registry->entries[index].upperBound;
  return 1;
}

// The bounds are stored before the check, so they stay in place even when a cell outside them
// makes the call return -1. Cells are examined only on request, and only for a single-channel
// layer with data and a range that is not empty.
int registry_set_bounds(Registry* registry, int index, double lower, double upper, int check) {
  if (!registry || index < 0 || index >= registry->numDefinedVars) return -1;
  RegistryEntry* e = &registry->entries[index];
  e->lowerBound = lower;
  e->upperBound = upper;
  if (!check || !e->data || !(lower <= upper) || e->varType != REG_VAR_LAYER || e->numChannels != 1)
    return 1;
  const int64_t cells =
      int64_t{registry->rows > 0 ? registry->rows : 0} * (registry->cols > 0 ? registry->cols : 0);
  for (int64_t c = 0; c < cells; ++c) {
    double v = cell_read(e->data, e->cellType, static_cast<size_t>(c));
    // Written as a negated test so that a NaN cell counts as out of range, since every comparison
    // with NaN is false.
    if (!(v >= lower && v <= upper)) {
      report("Invalid bounds for variable: %s. Value %d not in range [%f,%f].", e->name,
             static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(truncate_to_int64(v)))),
             lower, upper);
      return -1;
    }
  }
  return 1;
}

// A bad index gives 0.0, which is also the default lower bound; registry_get_bounds tells the two
// apart by its return value.
double registry_get_lower_bound(const Registry* registry, int index) {
  if (!registry || index < 0 || index >= registry->numDefinedVars) return 0.0;
  return registry->entries[index].lowerBound;
}

double registry_get_upper_bound(const Registry* registry, int index) {
  if (!registry || index < 0 || index >= registry->numDefinedVars) return 0.0;
  return registry->entries[index].upperBound;
}

// Cells are numbered row by row: with 10 columns, cell 23 is row 2, column 3. Without a registry
// or columns both results are 0, and either pointer may be null.
void registry_cell_to_row_col(const Registry* registry, int cell, int* row, int* col) {
  int r = 0, c = 0;
  if (registry && registry->cols > 0) {
    r = cell / registry->cols;
    c = cell % registry->cols;
  }
  if (row) *row = r;
  if (col) *col = c;
}

// Returns null for an entry without data as well as for an index that is no layer or aspatial. The
// registry or the original supplier still owns the array.
void* registry_get_data(const Registry* registry, int index) {
  if (!registry || !is_external(registry, index)) return nullptr;
  return registry->entries[index].data;
}

namespace {

// The checks of a cell access by index: an external entry with data and, for a layer, a cell
// of the grid. False after reporting; `verb` ("get", "set") says what the access does.
bool cell_access_valid(const Registry* registry, int index, int cell, const char* verb) {
  if (!registry || !is_external(registry, index)) {
    report("Attempt to %s invalid registry variable %d", verb, index);
    return false;
  }
  const RegistryEntry* e = &registry->entries[index];
  if (!e->data) {
    report("Attempt to %s an unregistered variable %d", verb, index);
    return false;
  }
  // Only layers have their cell checked; an aspatial holds the same value for the whole grid, so
  // any cell number is accepted for it.
  if (e->varType == REG_VAR_LAYER && (cell < 0 || cell >= registry->cells)) {
    int row, col;
    registry_cell_to_row_col(registry, cell, &row, &col);
    report("Attempt to %s variable %d from invalid row,col (%d,%d)", verb, index, row, col);
    return false;
  }
  return true;
}

int report_neither(const char* verb, int index) {
  report("Attempt to %s invalid registry variable (%d) is neither a layer or a global variable",
         verb, index);
  return -1;
}

}  // namespace

int registry_get_cell(const Registry* registry, int index, int cell, double* value) {
  if (!cell_access_valid(registry, index, cell, "get")) return -1;
  const RegistryEntry* e = &registry->entries[index];
  if (e->varType == REG_VAR_LAYER) {
    // A cell's channels lie side by side, and this reads the first: cell 5 of a three-channel
    // layer is element 15.
    double v = cell_read(e->data, e->cellType, static_cast<size_t>(cell) * e->numChannels);
    if (value) *value = v;
    return 1;
  }
  if (e->varType == REG_VAR_ASPATIAL) {
    // Reads element 0 only; the rest of a vector or table is reached through registry_get_data.
    if (value) *value = static_cast<const double*>(e->data)[0];
    return 1;
  }
  return report_neither("get", index);
}

// The counterpart of registry_get_cell with the same addressing: the first channel of a layer
// cell, or element 0 of an aspatial. The entry's stored bounds are not consulted.
int registry_set_cell(Registry* registry, int index, int cell, double value) {
  if (!cell_access_valid(registry, index, cell, "set")) return -1;
  RegistryEntry* e = &registry->entries[index];
  if (e->varType == REG_VAR_LAYER) {
    cell_store(e->data, e->cellType, static_cast<size_t>(cell) * e->numChannels, value);
    return 1;
  }
  if (e->varType == REG_VAR_ASPATIAL) {
    static_cast<double*>(e->data)[0] = value;
    return 1;
  }
  return report_neither("set", index);
}

// Attaches data to a named layer or aspatial. An array that fits is borrowed and has to outlive
// its use here; a layer source of another size is resampled into an owned copy; with null data the
// registry allocates zeroed storage. Returns 1, or -1 after a report.
int registry_register_data(Registry* registry, void* data, const char* name, int rowsOrCount,
                           int cols, int cellType, CLegend* labels) {
  RegistryEntry* e =
      named_entry(registry, name, "Attempt to register in an invalid registry", "register",
                  registry ? registry->numExternalVars : 0);
  if (!e) return -1;
  if (e->varType != REG_VAR_LAYER && e->varType != REG_VAR_ASPATIAL) {
    report(
        "Attempt to register invalid registry variable (%s) is neither a layer or a global "
        "variable",
        name);
    return -1;
  }
  // An earlier buffer is released before the new one is set up, so registering again does not leak
  // it. If an allocation below fails, the entry is left without data.
  free_owned(e);
  e->labels = labels;

  if (e->varType == REG_VAR_ASPATIAL) {
    // For an aspatial, rowsOrCount is the number of doubles, while cols and cellType are ignored.
    // Storage allocated here has room for at least one double, so the cell accessors can use
    // element 0.
    e->numChannels = rowsOrCount;
    if (data) {
      e->data = data;
      return 1;
    }
    size_t count = rowsOrCount > 0 ? static_cast<size_t>(rowsOrCount) : 1;
    e->data = std::calloc(count, sizeof(double));
    if (!e->data) {
      report_error("Memory allocation failed for ImageBuffer.", kModule);
      log_formatted("You need more memory - Buffer requires up to %d bytes!\n", 8);
      return -1;
    }
    e->ownsData = 1;
    return 1;
  }

  const int64_t n = layer_values(registry, e);
  if (data && rowsOrCount == registry->rows && cols == registry->cols) {
    e->data = data;
    e->cellType = static_cast<uint8_t>(cellType);
    return 1;
  }
  auto fail = [&]() {
    report_error("Memory allocation failed for ImageBuffer.", kModule);
    log_formatted("You need more memory - Buffer requires up to %d bytes!\n",
                  static_cast<int>(static_cast<uint32_t>(n < 0 ? -1 : n * 4)));
    return -1;
  };
  // The source has another size than the grid, so the caller's array is only read and the entry
  // gets its own copy.
  if (data) {
    char box[256];
    std::snprintf(box, sizeof box,
                  "Warning: Sub or super-sampling raster for variable: %s. this may lose "
                  "georeferencing or make duplicate copies.",
                  name);
    show_message(box);
    const size_t width = cell_type_size(cellType);
    if (n < 0) return fail();
    void* cells = std::calloc(n > 0 ? static_cast<size_t>(n) : 1, width ? width : 1);
    if (!cells) return fail();
    e->data = cells;
    e->ownsData = 1;
    e->cellType = static_cast<uint8_t>(cellType);
    // A source without cells gives zeroed cells; a source is read one value per cell.
    if (width && rowsOrCount > 0 && cols > 0 && registry->rows > 0 && registry->cols > 0) {
      const double rowRatio = static_cast<double>(rowsOrCount) / registry->rows;
      const double colRatio = static_cast<double>(cols) / registry->cols;
      const int channels = e->numChannels;
      const char* src = static_cast<const char*>(data);
      char* dst = static_cast<char*>(cells);
      size_t out = 0;
      for (int j = 0; j < registry->rows; ++j) {
        // Picks the source row by truncation, without interpolation. A 4-row source on an 8-row
        // grid has ratio 0.5, so row 5 reads source row 2; a 100-row source on 50 rows has ratio
        // 2, so row 3 reads row 6 and the odd rows are skipped. The clamp keeps a rounded product
        // inside the source.
        int64_t sr = static_cast<int64_t>(j * rowRatio);
        if (sr >= rowsOrCount) sr = rowsOrCount - 1;
        for (int k = 0; k < registry->cols; ++k) {
          int64_t sc = static_cast<int64_t>(k * colRatio);
          if (sc >= cols) sc = cols - 1;
          const char* value = src + static_cast<size_t>(sr * cols + sc) * width;
          // The source has one value per cell, so that value is repeated in every channel of the
          // target cell.
          for (int ch = 0; ch < channels; ++ch, ++out) std::memcpy(dst + out * width, value, width);
        }
      }
    }
    return 1;
  }

  // The cell type follows from the bounds stored at this moment, so registry_set_bounds has to
  // come first to have an effect. Bounds 0 to 100 give RASTER_INT8, 0 to 200 RASTER_INT16 and 0 to
  // 40000 RASTER_INT32; the default 0.0 and -1.0 count as unbounded and also give RASTER_INT32.
  int chosen = RASTER_INT32;
  if (e->lowerBound <= e->upperBound && e->upperBound < 128) chosen = RASTER_INT8;
  else if (e->lowerBound <= e->upperBound && e->upperBound < 32768) chosen = RASTER_INT16;
  if (n < 0) return fail();
  void* cells = std::calloc(n > 0 ? static_cast<size_t>(n) : 1, cell_type_size(chosen));
  if (!cells) return fail();
  e->data = cells;
  e->ownsData = 1;
  e->cellType = static_cast<uint8_t>(chosen);
  return 1;
}

// Sets every channel of every cell of a layer to zero. Only storage the registry allocated is
// cleared; a layer that borrows the caller's array is refused with a report.
int registry_reset(Registry* registry, const char* name) {
  RegistryEntry* e = named_entry(registry, name, "Attempt to access an invalid registry", "reset",
                                 registry ? registry->numDefinedVars : 0);
  if (!e) return -1;
  if (e->varType != REG_VAR_LAYER) {
    report("Attempt to reset invalid registry variable (%s) must be a layer variable", name);
    return -1;
  }
  if (!e->ownsData || !e->data) {
    report("Attempt to reset invalid registry variable (%s) must be an internal layer variable",
           name);
    return -1;
  }
  const size_t width = cell_type_size(e->cellType);
  const int64_t n = layer_values(registry, e);
  if (width && n > 0) std::memset(e->data, 0, static_cast<size_t>(n) * width);
  return 1;
}

int registry_set_global_mode(Registry* registry, const char* name, int mode) {
  RegistryEntry* e = named_entry(registry, name, "Attempt to modify an invalid registry", "modify",
                                 registry ? registry->numDefinedVars : 0);
  if (!e) return -1;
  if (e->varType != REG_VAR_ASPATIAL) {
    report("Attempt to modify a registry variable (%s) that is not a global variable", name);
    return -1;
  }
  // An aspatial keeps its mode in subIndex, which init_entry sets to 0, so a new global starts as
  // REG_GLOBAL_VARIABLE.
  e->subIndex = mode;
  return 1;
}

namespace {

// Answers 1 when the name belongs to an aspatial whose mode is a or b. A missing registry or empty
// name is reported, but an unknown name, a system variable or another type just gives 0.
int global_mode_is(const Registry* registry, const char* name, int a, int b) {
  if (!registry_and_name(registry, name, "Attempt to modify an invalid registry", "modify"))
    return 0;
  int index = registry_find(registry, name);
  if (index < 0 || index >= registry->numDefinedVars) return 0;
  const RegistryEntry* e = &registry->entries[index];
  return e->varType == REG_VAR_ASPATIAL && (e->subIndex == a || e->subIndex == b) ? 1 : 0;
}

}  // namespace

// Both questions answer 1 for a global whose mode is constant or local.
int registry_is_constant(const Registry* registry, const char* name) {
  return global_mode_is(registry, name, REG_GLOBAL_CONSTANT, REG_GLOBAL_LOCAL);
}

int registry_is_local(const Registry* registry, const char* name) {
  return global_mode_is(registry, name, REG_GLOBAL_CONSTANT, REG_GLOBAL_LOCAL);
}
