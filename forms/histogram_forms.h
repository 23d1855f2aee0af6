// The two "Histogram" dialogs: of a layer (optionally within a mask layer's band) and of a cell
// expression (optionally within a region condition). Each writes the temporary cell-expression
// file, computes and draws; a scheduled one updates on the simulation clock.
#pragma once

#include <functional>
#include <string>

#include "forms/combo_model.h"
#include "forms/fields_view.h"
#include "forms/histogram.h"
#include "forms/model_dialog_forms.h"

class CMarboApp;

// What the fields of both dialogs show and what was typed into them.
struct HistogramFields {
  std::string classSize, shownMin, shownMax;
  bool schedule = false;
  std::string intervalMinor, intervalMajor;
  int mode = 0;  // "Standard", "Cumulative", "Inverse Cumulative"
  std::string maxScale;
  std::string unitsLabel;
  // The layer dialog.
  const ComboModel* layers = nullptr;
  const ComboModel* masks = nullptr;
  std::string maskMin, maskMax;
  int sliderMin = 0, sliderMax = 0, sliderPos = 0;
  // The expression dialog.
  std::string left, right, bottom, top;
  std::string decision, expression;
};

class HistogramView : public FieldsView<HistogramFields> {
 public:
  // The chart must be drawn again (any thread: the view queues it onto its own).
  virtual void RedrawChart() = 0;
};

// What both dialogs share: the histogram, the time units, the schedule.
class HistogramFormBase : public CHistogram, public DynamicUnits {
 public:
  HistogramFormBase(CMarboApp& app, CMarboModel& model, int rows, int cols, HistogramView& view);
  virtual ~HistogramFormBase();
  // Waits for a running computation, ends the periodic updates.
  void OnCancel();
  // Writes the histogram's current values back into the fields (a repaint of the dialog).
  virtual void OnPaint() = 0;
  // A periodic update on the simulation thread: computes and redraws; false when it ends.
  bool PeriodicUpdate();

 protected:
  // Steps shared by both OK handlers. False when nothing more is to happen.
  void ReadCommon(const HistogramFields& typed);
  bool SizeCounts();
  // Writes the temporary file with the decision and the expression text. False after
  // "Cannot open temporary marbo file".
  bool WriteFile(const std::string& decision, const std::string& expression);
  void FillCommon(HistogramFields& f) const;
  void Schedule();

  CMarboApp& m_app;
  HistogramView& m_view;
  HistogramFields m_fields;
};

class HistogramLayerForm final : public HistogramFormBase {
 public:
  HistogramLayerForm(CMarboApp& app, CMarboModel& model, int rows, int cols, HistogramView& view);
  void OnInitDialog();
  void OnSelchangeLayer(int index);
  void OnSelchangeMask(int index);
  // The layer and mask named in the lists still name documents (else the first that does not
  // is reported).
  bool CheckViews() const;
  void OnOK(const HistogramFields& typed);
  void OnPaint() override;

  ComboModel m_layerCombo{true};
  ComboModel m_maskCombo{true};
  std::string m_strLayer, m_strMask;
  int m_nMaskLow = 0, m_nMaskHigh = 0;

 private:
  void Show();
};

class HistogramExpressionForm final : public HistogramFormBase {
 public:
  HistogramExpressionForm(CMarboApp& app, CMarboModel& model, int rows, int cols,
                          HistogramView& view);
  void OnInitDialog();
  // "[]": the region from the views' selection.
  void OnRegionButton();
  void OnOK(const HistogramFields& typed);
  void OnPaint() override;

 private:
  void ShowRegion();
};
