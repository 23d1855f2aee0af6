// The model bases the pattern models derive from: CLandscapeModel (type, name, model file,
// size, georeference, output frequency, string variables; Reset, ReadModel, WriteModel) and
// CDynamicModel (BeginSimulation, BeginRun, EndRun, Update).
#pragma once

#include "engine/dynamic_model.h"
#include "engine/landscape_model.h"
