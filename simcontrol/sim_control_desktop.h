// The simulation control as the documents reach it through the desktop port's Simulation
// Control kind: opening it on a document (the Simulate command), its refresh document, a closing
// document, stopping and closing it, its scripted flag and its lists.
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
  // The Simulation Control kind is the headless control: open while g_pSimControlDlg is set;
  // shown by opening it on the document with the units, run length and globals of the
  // program's simulation model (model_file_port().Model(); the defaults without one);
  // retargeted to a new refresh document; told of a closing document; closed by
  // StopAndClose. Every other kind goes to DesktopPort.
  bool ToolOpen(ToolWindow kind) override;
  bool ToolShow(ToolWindow kind, CRasterImageDoc* doc) override;
  void ToolRetarget(ToolWindow kind, CRasterImageDoc* doc) override;
  void ToolForget(ToolWindow kind, CRasterImageDoc* doc) override;
  void ToolClose(ToolWindow kind) override;
  bool SimControlScripted() override;
  void SimControlClearGlobalLists() override;

 protected:
  // What the control opens on: the program's simulation model, taken afresh while the control
  // is closed (the open control keeps reading the one it was opened on).
  const SimModelInfo* ModelInfo();

 private:
  SimModelInfo m_info;
};
