/*
 * Turns object pointers into numeric ids and back through a table of slots, each pairing an object
 * with a generation and a type. handle_create fills the longest-freed slot, or the next unused
 * one, and builds the id from the slot's index and generation. lookup resolves an id without the
 * mutex by comparing it with the slot's meta word, and handle_get turns a mismatch into a report.
 * Release advances the generation and queues the slot for reuse, so the old id no longer matches.
 * Creation, release and retargeting hold table.mutex, which also guards the free list.
 */
#include "runtime/handles.h"

#include <atomic>
#include <cstdio>
#include <mutex>
#include <new>

#include "runtime/error_report.h"
#include "runtime/runtime_state.h"

// An id is (generation << kIndexBits) | (slot index + 1). Slots live in fixed-size chunks that
// are allocated on demand and never move or go away, so a lookup needs no lock.
namespace {

// Slot index 4 in generation 2 gives 2 * 16777216 + 5 = 33554437.
constexpr int kIndexBits = 24;
constexpr uint32_t kIndexMask = (1u << kIndexBits) - 1;
constexpr uint32_t kMaxGeneration = (1u << (31 - kIndexBits)) - 1;  // generations 1 .. 127
constexpr uint32_t kMaxSlots = kIndexMask;                          // slot indices 0 .. 2^24 - 2
constexpr int kChunkBits = 12;
constexpr uint32_t kChunkSize = 1u << kChunkBits;
constexpr uint32_t kNumChunks = (kMaxSlots + kChunkSize - 1) / kChunkSize;
// Marks the end of the free list; 0 cannot, being a real slot index.
constexpr uint32_t kNoSlot = 0xFFFFFFFFu;

}  // namespace

// meta: generation << 8 | type; the type is None while the slot is free.
struct HandleSlot {
  // A new slot is free and in generation 1. Generation 0 is never issued, which lets lookup reject
  // small made-up numbers such as 5.
  std::atomic<uint32_t> meta{1u << 8};
  std::atomic<void*> object{nullptr};
  // Not atomic: it is touched only under table.mutex, and lookup never reads it.
  uint32_t nextFree = kNoSlot;
};

namespace {

uint32_t meta_of(uint32_t generation, HandleType type) {
  return generation << 8 | static_cast<uint32_t>(type);
}
HandleType type_of_meta(uint32_t meta) { return static_cast<HandleType>(meta & 0xFF); }
uint32_t generation_of_meta(uint32_t meta) { return meta >> 8; }

// This file's group of the runtime record.
constexpr RuntimeState::Handles& table = runtime_state.handles;
static_assert(RUNTIME_HANDLE_CHUNKS == kNumChunks);
static_assert(RUNTIME_HANDLE_CHUNKS * kChunkSize > kMaxSlots);

// The acquire load pairs with the release store in handle_create, so a thread that sees a chunk
// also sees its slots constructed.
HandleSlot* slot_at(uint32_t index) {
  HandleSlot* chunk = table.chunks[index >> kChunkBits].load(std::memory_order_acquire);
  return chunk ? &chunk[index & (kChunkSize - 1)] : nullptr;
}

enum class Lookup { Found, None, Malformed, Stale, Foreign };

// Resolves an id without reporting. On Foreign, *actual is the live object's type.
Lookup lookup(double id, HandleType type, void** object, HandleType* actual) {
  *object = nullptr;
  if (id == 0.0) return Lookup::None;
  // The test is negated as a whole because comparisons with NaN are false. It must precede the
  // cast, which is undefined for values outside the integer's range.
  if (!(id >= 1.0 && id < 2147483648.0)) return Lookup::Malformed;  // negative, NaN, huge
  const uint32_t bits = static_cast<uint32_t>(id);
  const uint32_t index1 = bits & kIndexMask;
  const uint32_t generation = bits >> kIndexBits;
  if (index1 == 0 || generation == 0 || index1 > table.used.load(std::memory_order_acquire))
    return Lookup::Malformed;
  HandleSlot* slot = slot_at(index1 - 1);
  if (!slot) return Lookup::Malformed;
  // Read before the object: handle_create stores the object first and meta last, so seeing the new
  // meta guarantees seeing its object.
  const uint32_t meta = slot->meta.load(std::memory_order_acquire);
  if (generation_of_meta(meta) != generation || type_of_meta(meta) == HandleType::None)
    return Lookup::Stale;
  if (type_of_meta(meta) != type) {
    *actual = type_of_meta(meta);
    return Lookup::Foreign;
  }
  *object = slot->object.load(std::memory_order_acquire);
  return Lookup::Found;
}

// Frees a live slot whose meta is known; called with table.mutex held.
void release_locked(uint32_t index, HandleSlot* slot, uint32_t meta) {
  // Generations run from 1 to 127 and wrap past 0: 5 becomes 6, and 127 becomes 127 % 127 + 1 = 1.
  uint32_t generation = generation_of_meta(meta) % kMaxGeneration + 1;
  slot->object.store(nullptr, std::memory_order_relaxed);
  slot->meta.store(meta_of(generation, HandleType::None), std::memory_order_release);
  slot->nextFree = kNoSlot;
  // Appending at the tail while handle_create takes from the head gives the oldest-first reuse.
  // Head and tail are kNoSlot together when the list is empty.
  if (table.free_tail == kNoSlot) table.free_head = index;
  else slot_at(table.free_tail)->nextFree = index;
  table.free_tail = index;
  table.live.fetch_sub(1, std::memory_order_relaxed);
}

// The live slot that a well-formed id names, or nullptr; called with table.mutex held.
HandleSlot* live_slot_locked(double id, uint32_t* index, uint32_t* meta) {
  if (!(id >= 1.0 && id < 2147483648.0)) return nullptr;
  const uint32_t bits = static_cast<uint32_t>(id);
  const uint32_t index1 = bits & kIndexMask;
  // Relaxed loads suffice because every writer holds the same mutex. Generation 0 needs no test of
  // its own, since no slot's meta carries it and the comparison below fails.
  if (index1 == 0 || index1 > table.used.load(std::memory_order_relaxed)) return nullptr;
  HandleSlot* slot = slot_at(index1 - 1);
  const uint32_t m = slot->meta.load(std::memory_order_relaxed);
  if (generation_of_meta(m) != bits >> kIndexBits || type_of_meta(m) == HandleType::None)
    return nullptr;
  *index = index1 - 1;
  *meta = m;
  return slot;
}

}  // namespace

const char* handle_type_name(HandleType type) {
  switch (type) {
    case HandleType::CellExpression: return "cell expression";
    case HandleType::RecordFile: return "record file";
    case HandleType::Container: return "container";
    case HandleType::Element: return "element";
    case HandleType::Edge: return "edge";
    case HandleType::TreeNode: return "tree node";
    default: return "none";
  }
}

double handle_create(HandleType type, void* object) {
  const uint32_t t = static_cast<uint32_t>(type);
  // TreeNode is the highest type accepted, so a type added after it must move this bound.
  if (!object || t == 0 || t > static_cast<uint32_t>(HandleType::TreeNode)) {
    report_error("Cannot create a handle for no object", "Handles");
    return 0.0;
  }
  std::lock_guard<std::mutex> lock(table.mutex);
  uint32_t index;
  HandleSlot* slot;
  if (table.free_head != kNoSlot) {
    index = table.free_head;
    slot = slot_at(index);
    table.free_head = slot->nextFree;
    // Taking the last free slot must clear the tail too; otherwise the next release would link
    // behind a slot in use and leave the head empty, losing the released slot.
    if (table.free_head == kNoSlot) table.free_tail = kNoSlot;
  } else {
    index = table.used.load(std::memory_order_relaxed);
    if (index >= kMaxSlots) {
      report_error("Handle table full", "Handles");
      return 0.0;
    }
    // A chunk is allocated when its first slot is needed: index 4096 is offset 0 of chunk 1. On
    // failure the used count is unchanged, so a later call tries the same index again.
    std::atomic<HandleSlot*>& chunk = table.chunks[index >> kChunkBits];
    if (!chunk.load(std::memory_order_relaxed)) {
      HandleSlot* fresh = new (std::nothrow) HandleSlot[kChunkSize];
      if (!fresh) {
        report_error("Handle table full", "Handles");
        return 0.0;
      }
      chunk.store(fresh, std::memory_order_release);
    }
    slot = slot_at(index);
    // Raised only after the chunk is stored, so an index that passes lookup's bound has its chunk
    // in place.
    table.used.store(index + 1, std::memory_order_release);
  }
  // The release already advanced the generation, so it is taken as found.
  const uint32_t generation = generation_of_meta(slot->meta.load(std::memory_order_relaxed));
  slot->nextFree = kNoSlot;
  slot->object.store(object, std::memory_order_relaxed);
  slot->meta.store(meta_of(generation, type), std::memory_order_release);
  table.live.fetch_add(1, std::memory_order_relaxed);
  // The first id issued is 16777217 (generation 1, index 0); once released and reused, that slot
  // gives 33554433.
  return static_cast<double>(generation << kIndexBits | (index + 1));
}

void* handle_get(double id, HandleType type, const char* module) {
  void* object;
  HandleType actual = HandleType::None;
  const Lookup result = lookup(id, type, &object, &actual);
  // For an id of 0 the object is null, so both quiet outcomes return here.
  if (result == Lookup::Found || result == Lookup::None) return object;
  char text[160];
  switch (result) {
    case Lookup::Stale:
      std::snprintf(text, sizeof text, "Stale handle %.17g: the %s it named has been released", id,
                    handle_type_name(type));
      break;
    case Lookup::Foreign:
      std::snprintf(text, sizeof text, "Handle %.17g is of type %s, not %s", id,
                    handle_type_name(actual), handle_type_name(type));
      break;
    default:
      std::snprintf(text, sizeof text, "Invalid handle %.17g: no %s has this handle", id,
                    handle_type_name(type));
      break;
  }
  report_error(text, module);
  return nullptr;
}

void* handle_peek(double id, HandleType type) {
  void* object;
  HandleType actual;
  // The outcome can be ignored because lookup leaves the object null unless the id is found.
  lookup(id, type, &object, &actual);
  return object;
}

bool handle_valid(double id, HandleType type) { return handle_peek(id, type) != nullptr; }

HandleType handle_type_of(double id) {
  void* object;
  HandleType actual = HandleType::None;
  // No live slot has type None, so a live id always comes back as Foreign, with its real type in
  // actual.
  const Lookup result = lookup(id, HandleType::None, &object, &actual);
  return result == Lookup::Foreign ? actual : HandleType::None;
}

int handle_reset_object(double id, HandleType type, void* object) {
  // Null is refused because handle_valid reads a null object as an invalid id.
  if (!object) return 0;
  std::lock_guard<std::mutex> lock(table.mutex);
  uint32_t index, meta;
  HandleSlot* slot = live_slot_locked(id, &index, &meta);
  if (!slot || type_of_meta(meta) != type) return 0;
  slot->object.store(object, std::memory_order_release);
  return 1;
}

int handle_release(double id) {
  std::lock_guard<std::mutex> lock(table.mutex);
  uint32_t index, meta;
  HandleSlot* slot = live_slot_locked(id, &index, &meta);
  if (!slot) return 0;
  release_locked(index, slot, meta);
  return 1;
}

void* handle_take(double id, HandleType type) {
  std::lock_guard<std::mutex> lock(table.mutex);
  uint32_t index, meta;
  HandleSlot* slot = live_slot_locked(id, &index, &meta);
  // A type mismatch leaves the slot live. Check and release share one lock, so two callers cannot
  // both take the object.
  if (!slot || type_of_meta(meta) != type) return nullptr;
  // Must be read before release_locked, which clears the pointer.
  void* object = slot->object.load(std::memory_order_relaxed);
  release_locked(index, slot, meta);
  return object;
}

size_t handle_live_count() { return table.live.load(std::memory_order_relaxed); }
