// What the dialogs share at the edge between their forms and their widgets: texts across, an
// edit for numbers, the rows every dialog lays out (labelled edits in a grid, a row of buttons,
// the model file row, radio choices), widgets bound to the fields of a form's record, a combo
// filled from the form's list, a combo that tells before its list opens, the pattern-model
// dialogs' field group, and the replay of a chart's drawing items.
#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSlider>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "forms/combo_model.h"
#include "forms/histogram.h"
#include "forms/neutral_form.h"
#include "gui/qt_text.h"

class QAbstractButton;
class QButtonGroup;
class QFormLayout;
class QGroupBox;
class QHBoxLayout;
class QListWidget;
class QObject;
class QPainter;
class QPushButton;
class QWidget;

inline std::string edit_text(const QLineEdit* edit) { return edit->text().toStdString(); }

// A narrow edit named for the tests that drive it.
QLineEdit* number_edit(QWidget* parent, const char* name, int width = 80);

// A labelled edit of a grid: the label, which also names the edit, at (row, col) and the edit
// at (row, col + 1).
struct GridEdit {
  const char* label;
  int row, col;
};
// The edits in the order given (which is their tab order), each at most width wide.
std::vector<QLineEdit*> grid_edits(QGridLayout* grid, QWidget* parent,
                                   std::initializer_list<GridEdit> cells, int width = 90);

// A narrow edit named after its label on a new row of the form layout.
QLineEdit* form_edit(QFormLayout* form, QWidget* parent, const char* label);

// Push buttons in a row, made in the order given; kStretch stands for the stretch between them.
inline constexpr const char* kStretch = nullptr;
struct ButtonRow {
  QHBoxLayout* layout;
  std::vector<QPushButton*> buttons;  // the buttons in order, the stretches left out
  QPushButton* operator[](size_t i) const { return buttons[i]; }
};
ButtonRow button_row(QWidget* parent, std::initializer_list<const char*> texts);

// "Load from File", with save also "Save to File", then the "Model File" edit, at most width
// wide, taking the rest of the row.
struct ModelFileRow {
  QHBoxLayout* layout;
  QPushButton *load, *save;  // save is null without it
  QLineEdit* file;
};
ModelFileRow model_file_row(QWidget* parent, bool save, int width = QWIDGETSIZE_MAX);

// The buttons in a new exclusive group that owner owns.
QButtonGroup* button_group(QObject* owner, std::initializer_list<QAbstractButton*> buttons);
// A radio button of the group in box with the given text and id.
QRadioButton* group_radio(QButtonGroup* group, QWidget* box, const char* text, int id);
// The choices (each with its text and id) as radio buttons of the group, two a row in the
// grid of box.
template <class Choice, size_t N>
void radio_grid(QButtonGroup* group, QWidget* box, QGridLayout* grid, const Choice (&choices)[N]) {
  for (size_t i = 0; i < N; ++i)
    grid->addWidget(group_radio(group, box, choices[i].text, choices[i].id), static_cast<int>(i / 2),
                    static_cast<int>(i % 2));
}

// The widgets a dialog shows its form's record in, each bound to its field as it is made, so
// that the record is shown and read in one call each. Fields a member cannot point at (array
// entries, lists) the dialog shows itself.
template <class Fields>
class FieldBinding {
 public:
  QLineEdit* text(QLineEdit* edit, std::string Fields::*field) {
    texts_.emplace_back(edit, field);
    return edit;
  }
  QCheckBox* check(QCheckBox* box, bool Fields::*field) {
    checks_.emplace_back(box, field);
    return box;
  }
  QSlider* slider(QSlider* slider, int Fields::*field) {
    sliders_.emplace_back(slider, field);
    return slider;
  }
  QPlainTextEdit* plain(QPlainTextEdit* edit, std::string Fields::*field) {
    plains_.emplace_back(edit, field);
    return edit;
  }
  // Labelled edits of a grid (see grid_edits), bound to the fields in the cells' order.
  std::vector<QLineEdit*> grid(QGridLayout* grid, QWidget* parent,
                               std::initializer_list<GridEdit> cells,
                               std::initializer_list<std::string Fields::*> fields,
                               int width = 90) {
    std::vector<QLineEdit*> edits = grid_edits(grid, parent, cells, width);
    auto field = fields.begin();
    for (QLineEdit* edit : edits)
      if (field != fields.end()) text(edit, *field++);
    return edits;
  }

  void Show(const Fields& f) const {
    for (const auto& [edit, field] : texts_) edit->setText(qtext(f.*field));
    for (const auto& [box, field] : checks_) box->setChecked(f.*field);
    for (const auto& [slider, field] : sliders_) slider->setValue(f.*field);
    for (const auto& [edit, field] : plains_) edit->setPlainText(qtext(f.*field));
  }
  void Read(Fields& f) const {
    for (const auto& [edit, field] : texts_) f.*field = edit_text(edit);
    for (const auto& [box, field] : checks_) f.*field = box->isChecked();
    for (const auto& [slider, field] : sliders_) f.*field = slider->value();
    for (const auto& [edit, field] : plains_) f.*field = edit->toPlainText().toStdString();
  }

 private:
  std::vector<std::pair<QLineEdit*, std::string Fields::*>> texts_;
  std::vector<std::pair<QCheckBox*, bool Fields::*>> checks_;
  std::vector<std::pair<QSlider*, int Fields::*>> sliders_;
  std::vector<std::pair<QPlainTextEdit*, std::string Fields::*>> plains_;
};

// The edits of a region of cells: "Left" and "Right" on the grid's row, "Bottom" and "Top" on
// the next.
template <class Fields>
void region_edits(FieldBinding<Fields>& fields, QGridLayout* grid, QWidget* parent, int row) {
  fields.grid(grid, parent,
              {{"Left", row, 0}, {"Right", row, 2}, {"Bottom", row + 1, 0}, {"Top", row + 1, 2}},
              {&Fields::left, &Fields::right, &Fields::bottom, &Fields::top}, 80);
}
// One list of a names / values pair that a scroll bar of its own moves: rows in the form's
// order, one selected, scrolled by whole rows, rows tall, its wheel events to the filter.
void setup_paired_list(QListWidget* list, int rows, QObject* wheel_filter);
// The scroll code of forms/external_var_rows.h for a scroll bar's action.
int scroll_code(int slider_action);
// The combo shows the form's entries and selection.
void fill_combo(QComboBox* box, const ComboModel* model);
// The combo shows the entries with one selected (none when selected is out of range).
void fill_combo(QComboBox* box, const std::vector<std::string>& entries, int selected);
// Where the entry stands among the entries, or -1.
int index_of(const std::vector<std::string>& entries, const std::string& entry);
// Calls chosen with the text of the entry the combo comes to show, but not while filling is
// set (the dialog refills the list) nor when it shows none.
void on_entry_chosen(QComboBox* box, const bool& filling,
                     std::function<void(const std::string&)> chosen);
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

// The widgets of the pattern-model dialogs' shared field group (PatternFields), made piece by
// piece in each dialog's order: the size grid, the feature sliders, the switches, the
// "Contagion" box and the model file row.
class PatternFieldGroup {
 public:
  // "Width", "Height", "Number of Features", "Minimum Feature", "Number of Start Points".
  QGridLayout* Size(QWidget* parent);
  QGroupBox* Features(QWidget* parent, const QString& lastLabel) {
    return abundances_.Build(parent, lastLabel);
  }
  // "Colour Display", "Use Old Model" and "Use Contagion" in the order of the fields given.
  QHBoxLayout* Switches(QWidget* parent, std::initializer_list<bool PatternFields::*> order);
  // The slider and the "Contagion" edit on the box's first row; contagionGrid takes the scale.
  QGroupBox* Contagion(QWidget* parent);
  ModelFileRow FileRow(QWidget* parent);

  void Show(const PatternFields& f);
  void Read(PatternFields& f) const;

  QSlider* contagionSlider = nullptr;
  QGridLayout* contagionGrid = nullptr;

 private:
  FieldBinding<PatternFields> fields_;
  FeatureSliders abundances_;
};

// The widget's font as a chart measures it.
ChartFont chart_font(const QWidget& widget);
// Paints the items; texts aligned right and, as given, centred or at the bottom of their box.
void paint_chart(QPainter& painter, const std::vector<ChartItem>& items, Qt::Alignment vertical);
