// Event record files: the tab-separated files that a landscape event's record (output)
// variables name, opened at the start of a simulation with their header and closed at its end.
//
// A record variable is an output entry of the event's registry: its data holds names of
// FUNC_NAME_SIZE characters (name 0 the file's path, then the field labels), its ownsData byte
// the number of names, its subIndex the place in the frame's output block (slot 14) whose
// double holds the open file, its lowerBound - upperBound the header kind and its numChannels
// the record identifier. The open file travels as the id of a HandleType::RecordFile entry of
// the handle table; 0 means none. Every line goes through forward_model_text, so importing
// peers see it too; "EOF\n" ends each header for them and is never written to a file.
//
// Simulation thread only (begin-simulation and the final end-run). Messages go to
// report_error with no module word.
#pragma once

#include <cstdio>

#include "engine/landscape_event.h"

// Header kinds (the output option of the declaration).
enum LseRecordKind : int {
  LSE_RECORD_MAX = 0,       // a block describing the event, then the spatial columns
  LSE_RECORD_RAW = 1,       // the spatial columns
  LSE_RECORD_ASPATIAL = 2,  // RECORD_ID, SIM_RUN and TIME
  LSE_RECORD_PLAIN = 3,     // the field labels alone
  LSE_RECORD_NETICA = 4,    // a case line, then the field labels
};

// The record variables of an event are its registry's output entries; index i of these.
int lse_record_count(const LandscapeEvent* event);
RegistryEntry* lse_record_entry(const LandscapeEvent* event, int i);
// The record file's path (name 0), the field labels (names 1 ..) and their number.
const char* lse_record_path(const RegistryEntry* entry);
int lse_record_field_count(const RegistryEntry* entry);
const char* lse_record_field(const RegistryEntry* entry, int field);
// The id of the open file of record variable i (0: none), and storing one there.
double lse_record_file_id(const LandscapeEvent* event, int i);
void lse_set_record_file_id(LandscapeEvent* event, int i, double id);

// Opens the file of record variable i: created anew with its header when force_create is set
// or it does not exist yet, else opened for appending without a header. A header that cannot
// be written whole is reported and the file removed. 1, or -1.
int lse_open_record_file(LandscapeEvent* event, int i, int runs, double length, int force_create);
// The record variables of the event for the scenario record file, numbered from first_id
// (each keeps its number as its record identifier). Nothing without a file. 1.
int lse_report_records(LandscapeEvent* event, FILE* file, int first_id);
// Closes every open record file of the event (a shared file once) and clears the places. 1.
int lse_close_record_files(LandscapeEvent* event, int run);
