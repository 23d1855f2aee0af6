// The model, dimension and assignment commands of scenario scripts: ROWS, COLS and DIMENSIONS
// (the application's rows and columns overrides, from a number or a layer), MODEL FILE (a file
// opened as File Open would, or reloaded with a scale into an existing layer), ASSIGNMENT (the
// values of a global variable of the loaded model, from numbers or a table file; to a name that
// is no global variable, a layer load that turns the command into a MODEL FILE for good),
// ASSIGNMENT SEQ (a global variable from a sequenced table file) and CREATE STRING VARIABLE.
//
// The commands run on the user-interface thread, or on the simulation thread inside a
// scheduled body (in_schedule 1), where MODEL FILE only reloads layers that exist.
#pragma once

class CScenarioCommand;

// The commands act on the application of scenario_install_document_access
// (scenario/scenario_document_commands.h) and the model of the model-file port; without them
// they report that they are not available.

// The routine of the MODEL family for scenario_install_command_routines: 1 go on, 0 failure.
int scenario_model_command(CScenarioCommand& command, int in_schedule);
