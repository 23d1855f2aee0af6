#include "simcontrol/sim_control_desktop.h"

#include "app/marbo_doc.h"
#include "engine/marbo_model.h"

SimModelInfo sim_model_info(const CMarboModel& model) {
  SimModelInfo info;
  info.minor_unit = model.m_strMinorUnit;
  info.major_unit = model.m_strMajorUnit;
  info.minor_per_major = model.m_dUnitRatio;
  info.run_length = model.m_dRunLength;
  info.globals = &model.m_globals;
  return info;
}

bool SimControlDesktop::SimControlExists() { return g_pSimControlDlg.load() != nullptr; }

const SimModelInfo* SimControlDesktop::ModelInfo() {
  if (g_pSimControlDlg.load() == nullptr) {
    const CMarboModel* model = model_file_port().Model();
    m_info = model ? sim_model_info(*model) : SimModelInfo{};
  }
  return &m_info;
}

bool SimControlDesktop::SimControlOpen(CMarboDoc* doc) {
  return CSimControlDlg::Open(doc, ModelInfo()) != nullptr;
}

bool SimControlDesktop::SimControlScripted() {
  CSimControlDlg* control = g_pSimControlDlg.load();
  return control != nullptr && control->m_bScripted.load() != 0;
}

void SimControlDesktop::SimControlClearGlobalLists() {
  if (CSimControlDlg* control = g_pSimControlDlg.load()) control->ClearGlobalLists();
}

void SimControlDesktop::SimControlDocumentClosed(CMarboDoc* doc) {
  if (CSimControlDlg* control = g_pSimControlDlg.load()) control->OnDocumentClosed(doc);
}

void SimControlDesktop::SimControlStopAndClose() {
  if (CSimControlDlg* control = g_pSimControlDlg.load()) control->StopAndClose();
}

void SimControlDesktop::SimControlSetRefreshDocument(CMarboDoc* doc) {
  if (CSimControlDlg* control = g_pSimControlDlg.load()) control->SetRefreshDocument(doc);
}
