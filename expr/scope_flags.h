// Scope flags of expression validation: which variable kinds the place where an expression is
// used allows it to read or assign. Bits 0x100, 0x200 and 0x400 are permissions; the others
// are prohibitions.
#pragma once

#include <cstdint>

using func_scope_flags = uint32_t;

inline constexpr func_scope_flags SCOPE_NO_LAYER = 0x001;        // layers and Location
inline constexpr func_scope_flags SCOPE_NO_SOURCE = 0x002;       // SOURCE layers and location
inline constexpr func_scope_flags SCOPE_NO_CELL = 0x004;         // cell variables
inline constexpr func_scope_flags SCOPE_NO_SOURCE_CELL = 0x008;  // SOURCE cell variables
// Read by ce_validate only: the main expression refuses SOURCE cell variables exactly when
// this bit is set.
inline constexpr func_scope_flags SCOPE_MAIN_NO_SOURCE_CELL = 0x010;
inline constexpr func_scope_flags SCOPE_NO_OPENING = 0x020;           // opening variables
inline constexpr func_scope_flags SCOPE_NO_EVENT = 0x040;             // event variables and EventId
inline constexpr func_scope_flags SCOPE_ANY_REGION_POSITION = 0x080;  // region kinds anywhere
inline constexpr func_scope_flags SCOPE_INDEX = 0x100;                // Index allowed
inline constexpr func_scope_flags SCOPE_UNWRAPPED = 0x200;            // UNWRAPPED location allowed
inline constexpr func_scope_flags SCOPE_SYS_TMP = 0x400;              // sysTmp allowed

// Flags inside a region walk or at a chosen location: layers and Location are allowed, and
// SOURCE references exactly when plain layer references were allowed outside.
inline constexpr func_scope_flags scope_location_swap(func_scope_flags flags) {
  flags = (flags & SCOPE_NO_LAYER) ? (flags | SCOPE_NO_SOURCE) : (flags & ~SCOPE_NO_SOURCE);
  return flags & ~SCOPE_NO_LAYER;
}
