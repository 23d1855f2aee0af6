// Cell selection: how an occurrence chooses its initiation cells and a spreading cell its
// recipients. A selection gathers candidates from a location property, may weigh them with a
// probability property, chooses cells by its mode's rule and hands each chosen cell to the
// cell transition (engine/life_cycle.h). Candidates and probabilities live on the top of the
// engine's auxiliary layers and are given back at the end, so selections nest (immediate
// mode) and allocate nothing but the weighted draws' bookkeeping without replacement.
// Simulation thread only.
#pragma once

#include <cstdint>

#include "engine/engine_hooks.h"
#include "engine/life_cycle.h"

// Runs the selection of the mode (0 to 17; any other as 0) for the instance: at initiation
// (source null) with EVENT LOCATION, PROB INIT and NUMBER OF CLUSTERS, in a spread with
// SPREAD LOCATION, SPREAD PROB INIT and SPREAD OPENINGS. 1, or -1 when a routine failed.
int lse_select(int mode, int immediate, EventInstance* instance, CellEventInstance* source);

// The five routines. n is the count, -1 for the WHILE form.
int lse_select_all(int immediate, EventInstance* instance, CellEventInstance* source, int shuffle);
// order: 0 candidate order, 1 shuffled, 2 by probability; visited from the last position.
int lse_select_independent(int immediate, int recompute, EventInstance* instance,
                           CellEventInstance* source, int order);
int lse_select_uniform(int64_t n, int immediate, int replacement, EventInstance* instance,
                       CellEventInstance* source);
int lse_select_weighted(int64_t n, int immediate, int replacement, int recompute,
                        EventInstance* instance, CellEventInstance* source);
int lse_select_ordered(int64_t n, int immediate, int recompute, EventInstance* instance,
                       CellEventInstance* source);

// A count rounded as floor(v + 0.5), limited to the int range; NaN gives 0.
int64_t lse_round_count(double v);
