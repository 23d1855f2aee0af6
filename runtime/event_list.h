// Time-ordered lists of event records.
//
// Records of equal time form one time slot: a chain in arrival order hanging from the slot's
// first record, so a list holds one slot per distinct time and a whole time step comes off in
// one pop. Insertion starts at the cursor (the slot of the last insertion) and walks from
// there; when the walk would be long, a balanced tree over the slots finds the place instead.
// The tree is internal: its links live in the records and the list's order (time, then
// arrival) is all that callers see. No operation allocates; only elist_clear frees.
#pragma once

#include <cstdint>

struct SimEvent;

// Called with flag 0 to fire the event, -1 to cancel it or end the run.
using SimEventHandler = int32_t (*)(void* data, int32_t flag);

// Aligned to a cache line, with the slot index links beside the time, so that a search
// through the index touches one line per slot.
struct alignas(64) SimEvent {
    // Slot index links, kept by the list on slots' first records only.
    SimEvent* tree_parent = nullptr;
    SimEvent* tree_left = nullptr;
    SimEvent* tree_right = nullptr;
    int32_t tree_red = 0;

    double time = 0.0;                  // when the event is due
    SimEventHandler handler = nullptr;
    int32_t counted = 0;                // 1 when work of the run; on a slot's first record: the slot's count
    SimEvent* next_slot = nullptr;      // first record of the next slot; also the pool and pre-run link
    SimEvent* prev_slot = nullptr;      // first record of the previous slot
    SimEvent* next_in_slot = nullptr;   // next record of equal time, null at the end of the chain
    SimEvent* last_in_slot = nullptr;   // on a slot's first record: the chain's last record
    void* data = nullptr;               // passed to the handler
    int32_t user_int = 0;               // free for the list's other users
    double user_value = 0.0;            // free for the list's other users
};

struct EventList {
    SimEvent* first = nullptr;   // first slot
    SimEvent* last = nullptr;    // last slot
    SimEvent* cursor = nullptr;  // slot of the last insertion
    int32_t num_slots = 0;
    int32_t num_counted = 0;     // counted events in the whole list
    SimEvent* tree_root = nullptr;  // root of the slot index
    int32_t unordered = 0;          // 1 once appends broke the time order; cleared when empty
};

int elist_init(EventList* list);
int elist_clear(EventList* list);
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
