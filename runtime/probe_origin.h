// Which DEBUG node a probe point was reached from: the probe tells the points it placed itself
// from the ones written in the model. Simulation thread.
#pragma once

#include <cstdint>

// sim_probe_point with origin (the DEBUG node) as the point's origin for its duration.
int32_t sim_probe_point_at(const void* origin);
// The origin of the probe point the calling thread is in; null in an ASSERT's point or none.
const void* sim_probe_origin();
