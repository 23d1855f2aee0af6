// The modeless "Histogram" dialogs (of a layer, of an expression) and the chart they paint.
#pragma once

#include <QDialog>
#include <QWidget>
#include <memory>

#include "forms/histogram_forms.h"
#include "gui/dialogs/dialog_widgets.h"

class QButtonGroup;
class QComboBox;
class QLabel;

// Paints the histogram's chart from its drawing items.
class HistogramChart final : public QWidget {
  Q_OBJECT
 public:
  HistogramChart(CHistogram& histogram, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  CHistogram& histogram_;
};

class HistogramDialog final : public QDialog, public HistogramView {
  Q_OBJECT
 public:
  // A layer histogram, or with expression set an expression histogram, over rows x cols cells.
  HistogramDialog(CMarboApp& app, CMarboModel& model, int rows, int cols, bool expression,
                  QWidget* parent = nullptr);
  ~HistogramDialog() override;
  void Show(const HistogramFields& fields) override;
  void RedrawChart() override;
  HistogramFields Read() const override { return read(); }
  HistogramFormBase& form() { return *form_; }
  HistogramChart* chart() const { return chart_; }
  // Computes and draws, as "OK" does.
  void apply();

 protected:
  void reject() override;

 private:
  HistogramFields read() const;

  std::unique_ptr<HistogramFormBase> form_;
  HistogramLayerForm* layerForm_ = nullptr;
  HistogramExpressionForm* expressionForm_ = nullptr;
  FieldBinding<HistogramFields> fields_;
  QLabel* units_;
  QButtonGroup* modes_;
  QComboBox *layers_ = nullptr, *masks_ = nullptr;
  QSlider* slider_ = nullptr;
  HistogramChart* chart_;
  bool filling_ = false;
};
