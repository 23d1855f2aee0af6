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

class CMarboApp;
class CMarboModel;
class CScenarioCommand;

// The application the commands act on (overrides, model scale, file opening, documents) and
// the program's simulation model (its global variables, the table reader's target); also makes
// that model's global variables the ones scenario expressions read. Nulls unbind: the
// commands then report that they are not available.
void scenario_model_commands_bind(CMarboApp* app, CMarboModel* model);

// The routine of the MODEL family for scenario_install_command_routines: 1 go on, 0 failure.
int scenario_model_command(CScenarioCommand& command, int in_schedule);
