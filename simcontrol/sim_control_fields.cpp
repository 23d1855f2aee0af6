// The settings, lists and documents of the simulation control: what its form shows and edits.
// Everything here runs on the user-interface thread; without a window most of it does nothing.
#include <algorithm>

#include "raster/raster_doc.h"
#include "runtime/scheduler.h"
#include "simcontrol/engine_gate.h"
#include "simcontrol/sim_control.h"

namespace {

double load_shared(double& slot) {
  return std::atomic_ref<double>(slot).load(std::memory_order_relaxed);
}
void store_shared(double& slot, double v) {
  std::atomic_ref<double>(slot).store(v, std::memory_order_relaxed);
}

int32_t to_int32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, INT32_MAX)); }

}  // namespace

int CSimControlDlg::Refresh() {
  if (m_bInteractive.load() == 0) return 1;
  ISimControlView* view = View();
  SimControlFields f;
  f.runs = m_pSettings->m_nRuns.load();
  const SimDuration length = sim_split_duration(m_pSettings->m_fLength.load(), m_fMinorPerMajor);
  f.length_minor = length.minor;
  f.length_major = length.major;
  const SimDuration step = sim_split_duration(m_pSettings->m_fStep.load(), m_fMinorPerMajor);
  f.step_minor = step.minor;
  f.step_major = step.major;
  f.slowdown = m_nSlowdown.load();
  f.units = *m_pszMinorUnit + "          " + *m_pszMajorUnit;
  if (m_pRefreshDoc != nullptr) {
    const SimDuration refresh =
        sim_split_duration(load_shared(m_pRefreshDoc->m_dRefreshFrequency), m_fMinorPerMajor);
    f.refresh_minor = refresh.minor;
    f.refresh_major = refresh.major;
    f.has_refresh = true;
  }
  if (view) view->ShowFields(f);
  if (f.has_refresh) OnChangeRefreshFrequency(f.refresh_minor, f.refresh_major);

  const GlobalVarMap& globals = Globals();
  m_rows.AddNames(globals);
  if (m_nSelectedRow >= m_rows.Count()) m_nSelectedRow = 0;
  if (m_rows.Count() == 0 && view) view->ShowNameValue("", "");
  if (!m_rows.FillValues(globals)) return 0;
  if (m_rows.Count() > 0 && view)
    view->ShowNameValue(m_rows.Name(m_nSelectedRow), m_rows.Value(m_nSelectedRow));
  if (view) view->ShowRows(m_rows.ScrollMax());
  return 1;
}

void CSimControlDlg::ReadFields() {
  if (m_bInteractive.load() == 0) return;
  ISimControlView* view = View();
  SimControlFields f;
  if (view == nullptr || !view->ReadFields(&f)) return;
  m_pSettings->m_nRuns.store(to_int32(f.runs));
  m_pSettings->SetLength(sim_join_duration(static_cast<double>(f.length_minor),
                                           static_cast<double>(f.length_major), m_fMinorPerMajor));
  OnChangeRefreshFrequency(f.refresh_minor, f.refresh_major);
  m_nSlowdown.store(to_int32(f.slowdown));
  m_nSlowdownEdit.store(to_int32(f.slowdown));
}

void CSimControlDlg::ResetDisplay() {
  if (sim_state.load() != SIM_STOPPED || m_bInteractive.load() == 0) return;
  ISimControlView* view = View();
  if (view == nullptr) return;
  view->SetSimulateText("Simulate");
  view->SetPauseText("Pause");
  view->ShowRun(0);
  view->ShowTime(0, 0);
  view->ShowSlowdown(m_nSlowdown.load());
}

void CSimControlDlg::OnPaint() {
  UpdateDisplay();
  g_simPaintDone.store(1);
}

void CSimControlDlg::UpdateDisplay() {
  if (m_bInteractive.load() == 0) return;
  ISimControlView* view = View();
  const double t = sim_get_time();
  if (t - 1.0 >= m_fLastShownTime.load()) {
    const SimDuration shown = sim_split_duration(t, m_fMinorPerMajor);
    if (view) view->ShowTime(shown.minor, shown.major);
    m_fLastShownTime.store(t);
  }
  std::vector<int> changed;
  m_rows.RefreshValues(Globals(), &changed);
  if (view == nullptr) return;
  for (int row : changed) {
    view->ShowValueRow(row, m_rows.Value(row));
    if (row == m_nSelectedRow && m_bEditingValue == 0) view->ShowValue(m_rows.Value(row));
  }
}

void CSimControlDlg::ClearGlobalLists() {
  if (SimThreadRunning()) return;
  m_rows.Clear();
  if (m_bInteractive.load() != 0)
    if (ISimControlView* view = View()) view->ShowNameValue("", "");
}

void CSimControlDlg::OnChangeRuns(int64_t runs) {
  const int32_t current = sim_get_run();
  if (current > runs) {
    m_pSettings->m_nRuns.store(current);
    if (ISimControlView* view = View()) view->ShowRuns(current);
  } else {
    m_pSettings->m_nRuns.store(to_int32(runs));
  }
}

void CSimControlDlg::OnChangeRefreshFrequency(int64_t minor, int64_t major) {
  if (m_pRefreshDoc == nullptr) return;
  const double v =
      sim_join_duration(static_cast<double>(minor), static_cast<double>(major), m_fMinorPerMajor);
  store_shared(m_pRefreshDoc->m_dRefreshFrequency, v);
  store_shared(m_pRefreshDoc->m_dRefreshInterval, v);
}

void CSimControlDlg::OnSelectRow(int row) {
  if (row < 0 || row >= m_rows.Count()) return;
  m_nSelectedRow = row;
  std::string value;
  if (!ExternalVarRows::ValueText(Globals(), m_rows.Name(row), &value)) return;
  if (ISimControlView* view = View()) view->ShowNameValue(m_rows.Name(row), value);
}

void CSimControlDlg::OnChangeName(const std::string& typed) {
  const int row = m_rows.FindPrefix(typed);
  if (row < 0) return;
  m_nSelectedRow = row;
  std::string value;
  if (!ExternalVarRows::ValueText(Globals(), m_rows.Name(row), &value)) return;
  if (ISimControlView* view = View()) view->ShowValue(value);
}

int CSimControlDlg::OnVScroll(int code, int top, int position, bool* show_selection) const {
  const int new_top = m_rows.ScrollTop(code, top, position);
  if (show_selection) *show_selection = ExternalVarRows::SelectionVisible(m_nSelectedRow, new_top);
  return new_top;
}

int CSimControlDlg::OnSetValue(const std::string& name, const std::string& value, int initial) {
  EngineGate::Hold hold(g_engineGate);
  return ExternalVarRows::SetValue(Globals(), name, value, initial);
}

void CSimControlDlg::SetRefreshDocument(CRasterDoc* doc) {
  if (doc == m_pRefreshDoc || m_bInteractive.load() == 0) return;
  m_pRefreshDoc = doc;
  if (doc == nullptr) return;
  const SimDuration shown =
      sim_split_duration(load_shared(doc->m_dRefreshFrequency), m_fMinorPerMajor);
  if (ISimControlView* view = View()) view->ShowRefreshFrequency(shown.minor, shown.major);
  OnChangeRefreshFrequency(shown.minor, shown.major);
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
