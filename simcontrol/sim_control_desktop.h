// The simulation control as the documents reach it through the desktop port: opening it on a
// document (the Simulate command), its scripted flag, its lists and its refresh document.
// Without a window the control runs headless (batch mode); a desktop with windows derives from
// this port and adds the rest.
#pragma once

#include "app/app_ports.h"
#include "simcontrol/sim_control.h"

class CMarboModel;

// The units, run length and globals of the simulation model, as the control opens on them.
SimModelInfo sim_model_info(const CMarboModel& model);

class SimControlDesktop : public DesktopPort {
 public:
  bool SimControlExists() override;
  // Opens the control on the document with the units, run length and globals of the program's
  // simulation model (model_file_port().Model(); the defaults without one).
  bool SimControlOpen(CMarboDoc* doc) override;
  bool SimControlScripted() override;
  void SimControlClearGlobalLists() override;
  void SimControlDocumentClosed(CMarboDoc* doc) override;
  void SimControlStopAndClose() override;
  void SimControlSetRefreshDocument(CMarboDoc* doc) override;

 protected:
  // What the control opens on: the program's simulation model, taken afresh while the control
  // is closed (the open control keeps reading the one it was opened on).
  const SimModelInfo* ModelInfo();

 private:
  SimModelInfo m_info;
};
