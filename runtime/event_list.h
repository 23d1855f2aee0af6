// Time-ordered lists of event records.
//
// Records of equal time form one time slot: a chain in arrival order hanging from the slot's
// first record, so a list holds one slot per distinct time and a whole time step comes off in
// one pop. Insertion starts at the cursor (the slot of the last insertion) and walks from
// there; when the walk would be long, an index over the slots (a B-tree of slot times) finds
// the place instead. While a list has its index, the index holds the slots' order and the
// slots' next and previous links are not kept: elist_link_slots makes them current for a
// caller that walks the slots. The list's order (time, then arrival), its first and last
// slots, the chains and the counts are always kept. Records are never allocated by the list;
// the index takes nodes while the list grows and keeps them until the list is empty again
// (or its index is rebuilt with nodes of the other width, at a few thousand slots), so a
// list is emptied (popped to the end, or elist_clear) before it is dropped.
#pragma once

#include <cstdint>

struct SimEvent;

// Called with flag 0 to fire the event, -1 to cancel it or end the run.
using SimEventHandler = int32_t (*)(void* data, int32_t flag);

struct SimEvent {
  double time = 0.0;  // when the event is due
  SimEventHandler handler = nullptr;
  // First record of the next and of the previous slot (see elist_link_slots); next_slot is
  // also the link of the pool and the pre-run list.
  SimEvent* next_slot = nullptr;
  SimEvent* prev_slot = nullptr;
  SimEvent* next_in_slot = nullptr;  // next record of equal time, null at the end of the chain
  SimEvent* last_in_slot = nullptr;  // on a slot's first record: the chain's last record
  void* data = nullptr;              // passed to the handler
  int32_t counted = 0;      // 1 when work of the run; on a slot's first record: the slot's count
  int32_t user_int = 0;     // free for the list's other users
  double user_value = 0.0;  // free for the list's other users
};

struct EventList {
  SimEvent* first = nullptr;   // first slot
  SimEvent* last = nullptr;    // last slot
  SimEvent* cursor = nullptr;  // slot of the last insertion
  int32_t num_slots = 0;
  int32_t num_counted = 0;  // counted events in the whole list
  int32_t unordered = 0;    // 1 once appends broke the time order; cleared when empty
  // The slot index: built once walks get long, dropped when the list is empty or unordered.
  void* index_root = nullptr;
  void* index_spare = nullptr;  // nodes kept for reuse
  int32_t index_spare_count = 0;
  int32_t index_depth = 0;  // 0 none, 1 the root is a leaf
  int32_t index_fan = 0;    // entries a node of the index holds (0 without one)
};

int elist_init(EventList* list);
int elist_clear(EventList* list);
// Makes every slot's next and previous links current, for a walk over the slots; 1.
int elist_link_slots(EventList* list);
int elist_peek_time(const EventList* list, double* time);
SimEvent* elist_head(const EventList* list);
SimEvent* elist_pop(EventList* list);
SimEvent* elist_remove(EventList* list, SimEventHandler handler, void* data, int32_t amount);
int elist_insert(EventList* list, SimEvent* record);
int elist_insert_lifo(EventList* list, SimEvent* record);
int elist_append_to_front_slot(EventList* list, SimEvent* record);
int elist_append_slot(EventList* list, SimEvent* record);
int elist_push_front_event(EventList* list, SimEvent* record);
int elist_push_front_slot(EventList* list, SimEvent* slot);

// Checks the slot index (for tests): 1 when it is a well-formed tree listing as many slots as
// the list has, from its first slot to its last, or when the list has no index.
int elist_check_index(const EventList* list);
