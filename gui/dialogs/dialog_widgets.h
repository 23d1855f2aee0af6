// What the dialogs share at the edge between their forms and their widgets: texts across, an
// edit for numbers, a combo filled from the form's list, a combo that tells before its list
// opens, and the replay of a chart's drawing items.
#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "forms/combo_model.h"
#include "forms/histogram.h"
#include "forms/neutral_form.h"

class QGroupBox;
class QListWidget;
class QObject;
class QPainter;
class QSlider;
class QWidget;

inline QString qtext(const std::string& text) { return QString::fromStdString(text); }
inline std::string edit_text(const QLineEdit* edit) { return edit->text().toStdString(); }

// A narrow edit named for the tests that drive it.
QLineEdit* number_edit(QWidget* parent, const char* name, int width = 80);
// One list of a names / values pair that a scroll bar of its own moves: rows in the form's
// order, one selected, scrolled by whole rows, rows tall, its wheel events to the filter.
void setup_paired_list(QListWidget* list, int rows, QObject* wheel_filter);
// The scroll code of forms/external_var_rows.h for a scroll bar's action.
int scroll_code(int slider_action);
// The combo shows the form's entries and selection.
void fill_combo(QComboBox* box, const ComboModel* model);
// The combo shows the entries with one selected (none when selected is out of range).
void fill_combo(QComboBox* box, const std::vector<std::string>& entries, int selected);
// Sets the edit's text only when it differs, so the caret and selection stay.
void set_text(QLineEdit* edit, const std::string& text);

class DropdownCombo final : public QComboBox {
 public:
  using QComboBox::QComboBox;
  std::function<void()> beforePopup;
  void showPopup() override {
    if (beforePopup) beforePopup();
    QComboBox::showPopup();
  }
};

// The marks of a slider's scale, drawn under it: the words of text (split at blanks) evenly
// from the slider's first value to its last, each centred on the handle's centre at that
// value (the end ones kept inside the widget). The text is the widget's accessible name.
class SliderScale final : public QWidget {
 public:
  SliderScale(const QString& text, const QSlider* slider, QWidget* parent);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }
  // The marks and the horizontal centres they are drawn at, in the widget's pixels.
  const QStringList& marks() const { return marks_; }
  std::vector<int> centres() const;
  // Where the slider's handle centre lies at the value, in this widget's pixels.
  int handleCentre(int value) const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QStringList marks_;
  const QSlider* slider_;
};

// The "Relative Abundace of Features:" group of the pattern-model dialogs: per feature a slider
// (0 to 100, named "Feature N slider") and an edit ("Feature N"); lastLabel names the last row.
struct FeatureSliders {
  QGroupBox* Build(QWidget* parent, const QString& lastLabel);
  void Show(const std::string (&text)[kNeutralSliderCount],
            const int (&position)[kNeutralSliderCount]);
  void Read(std::string (&text)[kNeutralSliderCount], int (&position)[kNeutralSliderCount]) const;
  QLineEdit* edits[kNeutralSliderCount] = {};
  QSlider* sliders[kNeutralSliderCount] = {};
};

// The widget's font as a chart measures it.
ChartFont chart_font(const QWidget& widget);
// Paints the items; texts aligned right and, as given, centred or at the bottom of their box.
void paint_chart(QPainter& painter, const std::vector<ChartItem>& items, Qt::Alignment vertical);
