// The command families that act on the application's documents and the loaded dynamic model:
// links (RELINK, LEGEND, LSEVENT CONTROL, SHARE MEMORY, EXTERNAL MEMORY) and layers (the
// window commands, SET RESOLUTION, ALIGN, RESIZE, RESCALE, CWD, CLOSE, CLOSE ALL, CLOSE
// LAYER, SYSTEM and MKDIR, SAVE, SAVE JPEG). The program installs them as the LINKS and
// LAYERS routines of scenario_install_command_routines.
//
// The routines run on the user-interface thread (in batch mode, the main thread), or on the
// simulation thread inside a SCHEDULE body (in_schedule 1), where only SAVE, SAVE JPEG and
// the window commands run (the others wait for the simulation, which the command list
// refuses there).
#pragma once

class CMarboApp;
class CScenarioCommand;

// The application the document and model command families act on; null: none (no document
// can be opened or made). Their dynamic model is the model-file port's (model_file_port() of
// app/app_ports.h). Installing an application also makes that model's global variables the
// ones scenario expressions read.
struct ScenarioDocumentAccess {
  CMarboApp* app = nullptr;
};
void scenario_install_document_access(const ScenarioDocumentAccess& access);
const ScenarioDocumentAccess& scenario_document_access();

// The LINKS and LAYERS routines: 1 go on, 0 failure, -2 end of the script (CLOSE).
int scenario_link_command(CScenarioCommand& command, int in_schedule);
int scenario_layer_command(CScenarioCommand& command, int in_schedule);
