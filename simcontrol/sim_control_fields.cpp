// What the simulation control hands to its form, and its refresh document. Everything here
// runs on the user-interface thread; without a window (m_bInteractive 0) or a form it does
// nothing but keep the refresh document.
#include "raster/raster_doc.h"
#include "runtime/scheduler.h"
#include "simcontrol/sim_control.h"

int CSimControlDlg::Refresh() {
  if (m_bInteractive.load() == 0) return 1;
  ISimControlView* view = View();
  return view != nullptr ? view->Refresh() : 1;
}

void CSimControlDlg::ReadFields() {
  if (m_bInteractive.load() == 0) return;
  if (ISimControlView* view = View()) view->ReadFields();
}

void CSimControlDlg::ResetDisplay() {
  if (sim_state.load() != SIM_STOPPED || m_bInteractive.load() == 0) return;
  CallView([](ISimControlView& v) {
    v.SetSimulateText("Simulate");
    v.SetPauseText("Pause");
    v.ShowRun(0);
    v.ShowTime(0, 0);
  });
  if (ISimControlView* view = View()) view->ResetDisplay();
}

void CSimControlDlg::ClearGlobalLists() {
  if (SimThreadRunning()) return;
  if (ISimControlView* view = View()) view->ClearGlobalLists();
}

void CSimControlDlg::SetRefreshDocument(CRasterDoc* doc) {
  if (doc == m_pRefreshDoc || m_bInteractive.load() == 0) return;
  m_pRefreshDoc = doc;
  if (doc == nullptr) return;
  if (ISimControlView* view = View()) view->RefreshDocumentChanged();
}

void CSimControlDlg::OnDocumentClosed(CRasterDoc* doc) {
  if (doc == nullptr || doc != m_pRefreshDoc) return;
  m_pRefreshDoc = nullptr;
  for (int i = get_document_count() - 1; i >= 0; --i) {
    CRasterDoc* other = find_document_by_name(get_document_name(i));
    if (other != nullptr && other != doc) {
      m_pRefreshDoc = other;
      return;
    }
  }
}
