/*
 * Connects the desktop port to the one simulation control, reached through g_pSimControlDlg.
 * Opening passes it the address of m_info, filled from the program's model; later calls look the
 * pointer up afresh and do nothing while it is null. ToolOpen and ToolShow leave other tool kinds
 * to DesktopPort.
 */
#include "simcontrol/sim_control_desktop.h"

#include "app/marbo_doc.h"
#include "engine/marbo_model.h"

SimModelInfo sim_model_info(const CMarboModel& model) {
  SimModelInfo info;
  info.minor_unit = model.m_strMinorUnit;
  info.major_unit = model.m_strMajorUnit;
  info.minor_per_major = model.m_dUnitRatio;
  info.run_length = model.m_dRunLength;
  // Only the address is taken, so the model must outlive each use of the info.
  info.globals = &model.m_globals;
  return info;
}

namespace {

// The open control when the kind is the Simulation Control; null otherwise.
CSimControlDlg* open_control(ToolWindow kind) {
  return kind == ToolWindow::SimulationControl ? g_pSimControlDlg.load() : nullptr;
}

}  // namespace

const SimModelInfo* SimControlDesktop::ModelInfo() {
  // An open control still reads m_info through the pointer it was given, so refilling happens only
  // while closed.
  if (g_pSimControlDlg.load() == nullptr) {
    const CMarboModel* model = model_file_port().Model();
    m_info = model ? sim_model_info(*model) : SimModelInfo{};
  }
  return &m_info;
}

bool SimControlDesktop::ToolOpen(ToolWindow kind) {
  if (kind != ToolWindow::SimulationControl) return DesktopPort::ToolOpen(kind);
  return open_control(kind) != nullptr;
}

bool SimControlDesktop::ToolShow(ToolWindow kind, CRasterImageDoc* doc) {
  if (kind != ToolWindow::SimulationControl) return DesktopPort::ToolShow(kind, doc);
  return CSimControlDlg::Open(doc, ModelInfo()) != nullptr;
}

void SimControlDesktop::ToolRetarget(ToolWindow kind, CRasterImageDoc* doc) {
  if (CSimControlDlg* control = open_control(kind)) control->SetRefreshDocument(doc);
}

void SimControlDesktop::ToolForget(ToolWindow kind, CRasterImageDoc* doc) {
  if (CSimControlDlg* control = open_control(kind)) control->OnDocumentClosed(doc);
}

void SimControlDesktop::ToolClose(ToolWindow kind) {
  // Can block for up to kStopWaitMs (10 seconds); if the thread has not ended by then, the control
  // stays open and ToolOpen still answers true.
  if (CSimControlDlg* control = open_control(kind)) control->StopAndClose();
}

bool SimControlDesktop::SimControlScripted() {
  CSimControlDlg* control = g_pSimControlDlg.load();
  return control != nullptr && control->m_bScripted.load() != 0;
}

void SimControlDesktop::SimControlClearGlobalLists() {
  if (CSimControlDlg* control = g_pSimControlDlg.load()) control->ClearGlobalLists();
}
