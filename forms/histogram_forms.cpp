#include "forms/histogram_forms.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "app/marbo_app.h"
#include "engine/marbo_model.h"
#include "exchange/vorn_doc.h"
#include "forms/cell_selection.h"
#include "forms/dialog_text.h"
#include "forms/layer_tool_forms.h"
#include "forms/temp_cell_expression.h"
#include "models/value_model.h"
#include "raster/raster_doc.h"
#include "runtime/error_report.h"
#include "runtime/scheduler.h"
#include "simcontrol/engine_gate.h"
#include "simcontrol/run_settings.h"

namespace {

// Count arrays beyond this many classes are refused like any allocation that fails.
constexpr double kMaxHistogramClasses = 1e8;

int32_t histogram_update_callback(void* data, int32_t flag) {
  if (flag == -1 || flag == 3) return 1;
  static_cast<HistogramFormBase*>(data)->PeriodicUpdate();
  return 1;
}

std::string truncated(double v) {
  if (!std::isfinite(v)) return "0";
  return std::to_string(static_cast<long long>(std::trunc(v)));
}

bool names_document(const std::string& name) { return find_document_by_name(name) != nullptr; }

bool is_mask(const std::string& name) { return !name.empty() && name != kUnassignedView; }

}  // namespace

// ---- shared ----

HistogramFormBase::HistogramFormBase(CMarboApp& app, CMarboModel& model, int rows, int cols,
                                     HistogramView& view)
    : CHistogram(&model, rows, cols, app.m_strTempCellExprFile), DynamicUnits(model),
      m_app(app), m_view(view) {}

HistogramFormBase::~HistogramFormBase() { OnCancel(); }

void HistogramFormBase::OnCancel() {
  while (m_nBusy.load() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  m_bScheduled = 0;
  EngineGate::Hold hold(g_engineGate);
  sim_cancel_event(histogram_update_callback, this, 0);
}

bool HistogramFormBase::PeriodicUpdate() {
  if (!m_bScheduled) return false;
  Compute(0);
  m_view.RedrawChart();
  sim_schedule_event(m_interval, histogram_update_callback, this, 0);
  return true;
}

void HistogramFormBase::Schedule() {
  EngineGate::Hold hold(g_engineGate);
  sim_schedule_event(m_interval, histogram_update_callback, this, 0);
}

void HistogramFormBase::FillCommon(HistogramFields& f) const {
  f.unitsLabel = UnitsLabel();
  f.shownMin = truncated(m_shownMin);
  f.shownMax = truncated(m_shownMax);
  f.classSize = truncated(m_classSize);
  f.mode = m_nMode;
  f.maxScale = dialog_fixed(m_maxScale);
  const SimDuration d = sim_split_duration(m_interval, m_fMinorPerMajor);
  f.intervalMinor = std::to_string(d.minor);
  f.intervalMajor = std::to_string(d.major);
  f.schedule = m_bScheduled != 0;
}

void HistogramFormBase::ReadCommon(const HistogramFields& typed) {
  m_shownMin = dialog_real(typed.shownMin);
  m_shownMax = dialog_real(typed.shownMax);
  if (m_shownMin > m_shownMax) m_shownMax = m_shownMin;
  const int before = m_bScheduled;
  m_bScheduled = typed.schedule ? 1 : 0;
  m_interval = sim_join_duration(dialog_unsigned(typed.intervalMinor),
                                 dialog_unsigned(typed.intervalMajor), m_fMinorPerMajor);
  if (!(m_interval > 0.0)) m_interval = 1.0;
  if (m_bScheduled && !before) Schedule();
  m_maxScale = dialog_real(typed.maxScale);
  if (!(m_maxScale > 0.0)) m_maxScale = 1.0;  // a scale of nothing would draw no bar
  m_nMode = typed.mode == 0 ? HISTOGRAM_STANDARD
                            : typed.mode == 1 ? HISTOGRAM_CUMULATIVE : HISTOGRAM_INVERSE;
}

bool HistogramFormBase::SizeCounts() {
  const double n = std::ceil((m_max - m_min + 1.0) / m_classSize);
  if (!(n >= 1.0) || n > kMaxHistogramClasses) {
    report_error("Error Allocating memory for histogram", nullptr);
    return false;
  }
  if (static_cast<int>(n) != m_nClasses || m_counts.empty()) {
    if (!AllocateCounts(static_cast<int>(n))) {
      report_error("Error Allocating memory for histogram", nullptr);
      return false;
    }
  }
  m_nFirstClass = static_cast<int>(std::floor(m_shownMin / m_classSize));
  m_nShownClasses = static_cast<int>(
      std::min(std::ceil((m_shownMax - m_shownMin + 1.0) / m_classSize), kMaxHistogramClasses));
  return true;
}

bool HistogramFormBase::WriteFile(const std::string& decision, const std::string& expression) {
  const std::vector<std::string> layers = document_table_names();
  m_pValueModel->m_inputViewMap.clear();
  for (const std::string& layer : layers) m_pValueModel->m_inputViewMap[layer] = layer;
  std::string error;
  if (!write_temp_cell_expression(
          m_strTempFile, temp_cell_expression_text(layers, decision, expression), &error)) {
    report_error(error.c_str(), nullptr);
    return false;
  }
  return true;
}

// ---- the layer histogram ----

HistogramLayerForm::HistogramLayerForm(CMarboApp& app, CMarboModel& model, int rows, int cols,
                                       HistogramView& view)
    : HistogramFormBase(app, model, rows, cols, view) {}

void HistogramLayerForm::Show() {
  m_fields.layers = &m_layerCombo;
  m_fields.masks = &m_maskCombo;
  m_view.Show(m_fields);
}

void HistogramLayerForm::OnInitDialog() {
  FillCommon(m_fields);
  m_fields.sliderMin = static_cast<int>(std::trunc(m_shownMin));
  m_fields.sliderMax = static_cast<int>(std::trunc(m_shownMax));
  m_fields.sliderPos = static_cast<int>(std::trunc(m_classSize));
  m_maskCombo.AddUnique(kUnassignedView);
  for (const std::string& name : document_table_names()) {
    if (m_layerCombo.FindExact(name) >= 0) continue;
    m_layerCombo.Add(name);
    m_maskCombo.AddUnique(name);
  }
  Show();
  if (!m_layerCombo.entries.empty()) OnSelchangeLayer(0);
  OnSelchangeMask(m_maskCombo.FindExact(kUnassignedView));
  Show();
}

void HistogramLayerForm::OnSelchangeLayer(int index) {
  m_fields = m_view.Read();  // what was typed stays
  m_layerCombo.selected = index;
  if (index < 0) return;
  m_strLayer = m_layerCombo.SelectedText();
  CRasterDoc* doc = find_document_by_name(m_strLayer);
  if (!doc) {
    report_errorf(nullptr, "Setting up histogram: Cannot locate viewname: %s", m_strLayer.c_str());
    return;
  }
  const CSRaster& layer = doc->m_raster;
  if (m_pLut != &layer) {
    m_pLut = &layer;
    m_min = layer.GetMin();
    m_max = layer.GetMax();
    if (m_max >= m_min) {
      const double n = m_max - m_min + 1.0;
      m_classSize = n > 20 ? std::sqrt(n) : 1.0;
      m_nClasses = static_cast<int>(std::ceil(n / m_classSize));
      m_nFirstClass = static_cast<int>(std::floor(m_min / m_classSize));
    } else {
      m_min = 0.0;
      m_max = 1.0;
      m_classSize = 1.0;
      m_nClasses = 1;
      m_nFirstClass = 0;
    }
    m_nShownClasses = m_nClasses;
    m_shownMin = m_min;
    m_shownMax = m_max;
    m_fields.shownMin = truncated(m_shownMin);
    m_fields.shownMax = truncated(m_shownMax);
    m_fields.sliderMin = static_cast<int>(std::trunc(m_shownMin));
    m_fields.sliderMax = static_cast<int>(std::trunc(m_shownMax));
  }
  m_fields.classSize = truncated(m_classSize);
  m_fields.sliderPos = static_cast<int>(std::trunc(m_classSize));
  Show();
}

void HistogramLayerForm::OnSelchangeMask(int index) {
  m_fields = m_view.Read();
  m_maskCombo.selected = index;
  if (index < 0) return;
  m_strMask = m_maskCombo.SelectedText();
  if (!is_mask(m_strMask)) return;
  CRasterDoc* doc = find_document_by_name(m_strMask);
  if (!doc) {
    report_errorf(nullptr, "Setting up histogram: Cannot locate viewname: %s", m_strMask.c_str());
    return;
  }
  m_nMaskLow = doc->m_raster.GetMin() + 1;
  m_nMaskHigh = doc->m_raster.GetMax();
  m_fields.maskMin = std::to_string(m_nMaskLow);
  m_fields.maskMax = std::to_string(m_nMaskHigh);
  Show();
}

bool HistogramLayerForm::CheckViews() const {
  const std::string layer = m_layerCombo.SelectedText();
  if (!names_document(layer)) {
    report_errorf(nullptr, "Setting up histogram: Cannot locate viewname: %s", layer.c_str());
    return false;
  }
  const std::string mask = m_maskCombo.SelectedText();
  if (is_mask(mask) && !names_document(mask)) {
    report_errorf(nullptr, "Setting up histogram: Cannot locate viewname: %s", mask.c_str());
    return false;
  }
  return true;
}

void HistogramLayerForm::OnOK(const HistogramFields& typed) {
  if (!CheckViews()) return;
  ReadCommon(typed);
  const int typedSize = dialog_unsigned(typed.classSize);
  m_nMaskLow = dialog_signed(typed.maskMin);
  m_nMaskHigh = std::max(dialog_signed(typed.maskMax), m_nMaskLow);
  int size = typedSize;
  if (typedSize == static_cast<int>(std::trunc(m_classSize))) {
    size = typed.sliderPos;  // the edit was left alone: the slider decides
  }
  if (size <= 0) size = 1;
  m_classSize = size;
  m_fields = typed;
  m_fields.classSize = std::to_string(size);
  m_fields.sliderPos = size;
  if (!SizeCounts()) return;
  std::string decision;
  if (is_mask(m_strMask)) {
    char text[600];
    std::snprintf(text, sizeof text, "(%d <= %s) AND (%s <= %d)", m_nMaskLow, m_strMask.c_str(),
                  m_strMask.c_str(), m_nMaskHigh);
    decision = text;
  }
  if (!WriteFile(decision, "= " + m_strLayer + "\n")) return;
  Compute(1);
  Show();
  m_view.RedrawChart();
}

void HistogramLayerForm::OnPaint() {
  FillCommon(m_fields);
  m_fields.sliderPos = static_cast<int>(std::trunc(m_classSize));
  Show();
}

// ---- the expression histogram ----

HistogramExpressionForm::HistogramExpressionForm(CMarboApp& app, CMarboModel& model, int rows,
                                                 int cols, HistogramView& view)
    : HistogramFormBase(app, model, rows, cols, view) {}

void HistogramExpressionForm::ShowRegion() {
  const CValueModel& vm = *m_pValueModel;
  m_fields.left = std::to_string(vm.m_nLeft);
  m_fields.bottom = std::to_string(vm.m_nBottom);
  m_fields.right = std::to_string(vm.m_nRight);
  m_fields.top = std::to_string(vm.m_nTop);
}

void HistogramExpressionForm::OnInitDialog() {
  FillCommon(m_fields);
  ShowRegion();
  CValueModel& vm = *m_pValueModel;
  auto* last = dynamic_cast<CVornDoc*>(find_document_by_name(""));
  if (last) {
    if (vm.m_strExpression == "= Var") {
      vm.m_strExpression = m_fields.expression;
      if (vm.m_strExpression.empty()) vm.m_strExpression = "= " + last->GetTitle() + "\r\n";
    }
    if (vm.m_strDecision == "TRUE") {
      vm.m_strDecision = m_fields.decision;
      if (vm.m_strDecision.empty()) vm.m_strDecision = "TRUE";
    }
    m_fields.expression = vm.m_strExpression;
    m_fields.decision = vm.m_strDecision;
  }
  m_view.Show(m_fields);
}

void HistogramExpressionForm::OnRegionButton() {
  auto* last = dynamic_cast<CVornDoc*>(find_document_by_name(""));
  if (!last || !last->FirstView()) return;
  value_region_from_selection(*m_pValueModel, true);
  ShowRegion();
  m_view.Show(m_fields);
}

void HistogramExpressionForm::OnOK(const HistogramFields& typed) {
  ReadCommon(typed);
  m_min = m_shownMin;
  m_max = m_shownMax;
  const int size = dialog_unsigned(typed.classSize);
  m_classSize = size > 0 ? size : 1;
  CValueModel& vm = *m_pValueModel;
  vm.m_nLeft = dialog_unsigned(typed.left);
  vm.m_nRight = dialog_unsigned(typed.right);
  vm.m_nBottom = dialog_unsigned(typed.bottom);
  vm.m_nTop = dialog_unsigned(typed.top);
  vm.m_strExpression = typed.expression;
  vm.m_strDecision = typed.decision;
  m_fields = typed;
  m_fields.classSize = truncated(m_classSize);
  if (!SizeCounts()) return;
  if (!WriteFile(vm.m_strDecision == "TRUE" ? "" : vm.m_strDecision, vm.m_strExpression)) return;
  Compute(1);
  m_view.Show(m_fields);
  m_view.RedrawChart();
}

void HistogramExpressionForm::OnPaint() {
  FillCommon(m_fields);
  m_view.Show(m_fields);
}
