// Structured-variable containers (SET, GRAPH, TREE, LIST) as the rest of the program sees them.
#pragma once

// Empties the container that the id names and frees a graph's edge list; with free_header set
// the container record is freed too and its id released. An id of 0, or one that names no live
// container, changes nothing.
void link_free(double container, int free_header);
