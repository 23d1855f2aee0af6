/*
 * Builds the rows, groups and bindings that dialogs assemble, and paints chart items and slider
 * scales. Free functions create widgets under the given parent and return the pointers a dialog
 * needs later. PatternFieldGroup binds each widget to a record member as it makes it, and keeps
 * the abundance sliders in arrays apart from those bindings. Show then carries a record to the
 * widgets and Read carries it back, so the pieces have to be built before either runs. SliderScale
 * holds no positions; it works them out from its slider at each paint.
 */
#include "gui/dialogs/dialog_widgets.h"

#include <algorithm>

#include <QColor>
#include <QFontMetrics>
#include <QFormLayout>
#include <QGridLayout>
#include <QAbstractSlider>
#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWidget>

#include "forms/external_var_rows.h"

QLineEdit* number_edit(QWidget* parent, const char* name, int width) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setMaximumWidth(width);
  return e;
}

std::vector<QLineEdit*> grid_edits(QGridLayout* grid, QWidget* parent,
                                   std::initializer_list<GridEdit> cells, int width) {
  std::vector<QLineEdit*> edits;
  for (const GridEdit& cell : cells) {
    // A cell takes two columns, so cells sharing a row need col values at least two apart: 0 and 2
    // put their edits in 1 and 3.
    grid->addWidget(new QLabel(cell.label, parent), cell.row, cell.col);
    edits.push_back(number_edit(parent, cell.label, width));
    grid->addWidget(edits.back(), cell.row, cell.col + 1);
  }
  return edits;
}

QLineEdit* form_edit(QFormLayout* form, QWidget* parent, const char* label) {
  QLineEdit* edit = number_edit(parent, label);
  form->addRow(label, edit);
  return edit;
}

ButtonRow button_row(QWidget* parent, std::initializer_list<const char*> texts) {
  ButtonRow row{new QHBoxLayout, {}};
  for (const char* text : texts) {
    // kStretch is a null pointer, so this test has to come before the text reaches QPushButton.
    // Stretches take no index: {"A", kStretch, "B"} gives "B" as row[1].
    if (text == kStretch) {
      row.layout->addStretch(1);
      continue;
    }
    row.buttons.push_back(new QPushButton(text, parent));
    row.layout->addWidget(row.buttons.back());
  }
  return row;
}

ModelFileRow model_file_row(QWidget* parent, bool save, int width) {
  // The layout has no parent yet; the caller places it in a dialog's layout, which then takes
  // ownership.
  ModelFileRow row{new QHBoxLayout, new QPushButton("Load from File", parent), nullptr, nullptr};
  row.layout->addWidget(row.load);
  if (save) {
    row.save = new QPushButton("Save to File", parent);
    row.layout->addWidget(row.save);
  }
  row.file = number_edit(parent, "Model File", width);
  row.layout->addWidget(row.file, 1);
  return row;
}

QButtonGroup* button_group(QObject* owner, std::initializer_list<QAbstractButton*> buttons) {
  // A QButtonGroup is exclusive by default. It does not own its buttons, which stay with their
  // parent widget, and buttons added without an id get negative automatic ones.
  auto* group = new QButtonGroup(owner);
  for (QAbstractButton* button : buttons) group->addButton(button);
  return group;
}

QRadioButton* group_radio(QButtonGroup* group, QWidget* box, const char* text, int id) {
  auto* button = new QRadioButton(text, box);
  group->addButton(button, id);
  return button;
}

void setup_paired_list(QListWidget* list, int rows, QObject* wheel_filter) {
  list->setSortingEnabled(false);
  list->setUniformItemSizes(true);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  // A row's height can only be measured while a row exists, as sizeHintForRow gives -1 for an
  // empty list. The temporary item supplies it and is cleared at once, together with anything the
  // list held before.
  list->addItem(QStringLiteral("0"));
  const int row_height = list->sizeHintForRow(0);
  list->clear();
  // The frame is counted at top and bottom: 10 rows of 17 pixels with a frame of 1 make 172, so
  // exactly whole rows show.
  list->setFixedHeight(rows * row_height + 2 * list->frameWidth());
  // Wheel events arrive at the viewport of a scroll area, so a filter on the list itself would not
  // get them first.
  list->viewport()->installEventFilter(wheel_filter);
}

int scroll_code(int slider_action) {
  switch (slider_action) {
    case QAbstractSlider::SliderSingleStepSub: return SIM_SCROLL_LINE_UP;
    case QAbstractSlider::SliderSingleStepAdd: return SIM_SCROLL_LINE_DOWN;
    case QAbstractSlider::SliderPageStepSub: return SIM_SCROLL_PAGE_UP;
    case QAbstractSlider::SliderPageStepAdd: return SIM_SCROLL_PAGE_DOWN;
    case QAbstractSlider::SliderToMinimum: return SIM_SCROLL_TOP;
    case QAbstractSlider::SliderToMaximum: return SIM_SCROLL_BOTTOM;
    case QAbstractSlider::SliderMove: return SIM_SCROLL_THUMB_TRACK;
    // Any other action, SliderNoAction included, counts as the end of scrolling.
    default: return SIM_SCROLL_END;
  }
}

void fill_combo(QComboBox* box, const ComboModel* model) {
  if (!model) {
    box->clear();
    return;
  }
  fill_combo(box, model->entries, model->selected);
}

void fill_combo(QComboBox* box, const std::vector<std::string>& entries, int selected) {
  box->clear();
  for (const std::string& entry : entries) box->addItem(qtext(entry));
  // Adding the first item to an empty combo selects it, so the index is set even when nothing is
  // to be selected. With 3 entries, 0 to 2 are kept, while 3 or -1 leaves the combo without a
  // selection.
  box->setCurrentIndex(selected >= 0 && selected < box->count() ? selected : -1);
}

int index_of(const std::vector<std::string>& entries, const std::string& entry) {
  // With duplicates the first position is returned.
  const auto at = std::find(entries.begin(), entries.end(), entry);
  return at == entries.end() ? -1 : static_cast<int>(at - entries.begin());
}

void on_entry_chosen(QComboBox* box, const bool& filling,
                     std::function<void(const std::string&)> chosen) {
  QObject::connect(box, &QComboBox::currentIndexChanged, box,
                   [box, &filling, chosen = std::move(chosen)](int index) {
                     if (!filling && index >= 0) chosen(box->itemText(index).toStdString());
                   });
}

void set_text(QLineEdit* edit, const std::string& text) {
  const QString t = qtext(text);
  if (edit->text() != t) edit->setText(t);
}

ChartFont chart_font(const QWidget& widget) {
  const QFontMetrics metrics(widget.font());
  // The metrics are copied into the function, so it does not depend on the widget afterwards, nor
  // does it follow a later font change.
  return {[metrics](const std::string& t) { return metrics.horizontalAdvance(qtext(t)); },
          metrics.height()};
}

void paint_chart(QPainter& painter, const std::vector<ChartItem>& items, Qt::Alignment vertical) {
  for (const ChartItem& item : items) {
    switch (item.kind) {
      case ChartItem::FILL:
        // x1 and y1 lie just outside the fill, but a QRect made from two points includes both.
        // With x0 = 10 and x1 = 20, pixels 10 to 19 are painted.
        painter.fillRect(QRect(QPoint(item.x0, item.y0), QPoint(item.x1 - 1, item.y1 - 1)),
                         QColor::fromRgb(item.rgb));
        break;
      case ChartItem::LINE:
        painter.setPen(QColor::fromRgb(item.rgb));
        painter.drawLine(item.x0, item.y0, item.x1, item.y1);
        break;
      case ChartItem::TEXT: {
        // Here both corners belong to the box, unlike the fill above.
        const QRect box(QPoint(item.x0, item.y0), QPoint(item.x1, item.y1));
        if (item.whiteBackground) painter.fillRect(box, Qt::white);
        painter.setPen(Qt::black);
        // Text wider than its box runs out to the left instead of being cut, because it is aligned
        // right and not clipped.
        painter.drawText(box, Qt::AlignRight | vertical | Qt::TextDontClip, qtext(item.text));
        break;
      }
    }
  }
}

QGroupBox* FeatureSliders::Build(QWidget* parent, const QString& lastLabel) {
  auto* box = new QGroupBox("Relative Abundace of Features:", parent);
  auto* grid = new QGridLayout(box);
  for (int i = 0; i < kNeutralSliderCount; ++i) {
    // Only the visible label of the last row changes; its widgets are still named by number.
    const QString label =
        i == kNeutralSliderCount - 1 ? lastLabel : QString("Feature %1").arg(i + 1);
    grid->addWidget(new QLabel(label, box), i, 0);
    sliders[i] = new QSlider(Qt::Horizontal, box);
    sliders[i]->setObjectName(QString("Feature %1 slider").arg(i + 1));
    sliders[i]->setRange(0, 100);
    sliders[i]->setMinimumWidth(160);
    grid->addWidget(sliders[i], i, 1);
    edits[i] = new QLineEdit(box);
    edits[i]->setObjectName(QString("Feature %1").arg(i + 1));
    edits[i]->setMaximumWidth(90);
    grid->addWidget(edits[i], i, 2);
  }
  return box;
}

void FeatureSliders::Show(const std::string (&text)[kNeutralSliderCount],
                          const int (&position)[kNeutralSliderCount]) {
  for (int i = 0; i < kNeutralSliderCount; ++i) {
    edits[i]->setText(qtext(text[i]));
    // The slider clamps to 0 to 100, so a position of 120 is read back as 100. Text and slider are
    // set independently, and handlers connected to their change signals run here.
    sliders[i]->setValue(position[i]);
  }
}

void FeatureSliders::Read(std::string (&text)[kNeutralSliderCount],
                          int (&position)[kNeutralSliderCount]) const {
  for (int i = 0; i < kNeutralSliderCount; ++i) {
    text[i] = edit_text(edits[i]);
    position[i] = sliders[i]->value();
  }
}

SliderScale::SliderScale(const QString& text, const QSlider* slider, QWidget* parent)
    : QWidget(parent), marks_(text.split(QLatin1Char(' '), Qt::SkipEmptyParts)), slider_(slider) {
  setAccessibleName(text);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize SliderScale::sizeHint() const {
  const QFontMetrics fm(font());
  return {fm.horizontalAdvance(marks_.join(QLatin1Char(' '))), fm.height()};
}

int SliderScale::handleCentre(int value) const {
  // The style is asked where the handle would be at this value, without moving the slider. The
  // handle's travel is shorter than the widget, so a plain proportion of the width would put the
  // marks off.
  QStyleOptionSlider opt;
  opt.initFrom(slider_);
  opt.orientation = slider_->orientation();
  opt.minimum = slider_->minimum();
  opt.maximum = slider_->maximum();
  opt.sliderPosition = opt.sliderValue = value;
  opt.upsideDown = slider_->invertedAppearance();
  opt.subControls = QStyle::SC_SliderHandle;
  const QRect handle =
      slider_->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, slider_);
  // Going through global coordinates works wherever the two widgets sit in the layout.
  return mapFromGlobal(slider_->mapToGlobal(handle.center())).x();
}

std::vector<int> SliderScale::centres() const {
  std::vector<int> xs;
  const QFontMetrics fm(font());
  const int n = static_cast<int>(marks_.size());
  const int lo = slider_->minimum(), hi = slider_->maximum();
  for (int i = 0; i < n; ++i) {
    // The first mark gets lo and the last hi: 5 marks over 0 to 100 fall at 0, 25, 50, 75 and 100,
    // and 4 at 0, 33, 66 and 100. A single mark takes lo, which also avoids dividing by zero. The
    // product is formed in long long so that a wide range does not overflow.
    const int value = n > 1 ? lo + static_cast<int>(static_cast<long long>(hi - lo) * i / (n - 1)) : lo;
    const int half = fm.horizontalAdvance(marks_[i]) / 2;
    // A mark 20 pixels wide in a widget of 200 is kept between 10 and 190. The max keeps the upper
    // bound from falling below the lower, which std::clamp does not allow, when the widget is
    // narrower than the mark.
    xs.push_back(std::clamp(handleCentre(value), half, std::max(half, width() - half)));
  }
  return xs;
}

void SliderScale::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QFontMetrics fm(font());
  const std::vector<int> xs = centres();
  for (size_t i = 0; i < xs.size(); ++i) {
    const int w = fm.horizontalAdvance(marks_[static_cast<int>(i)]);
    // The halving matches the one in centres, so a mark held at the left edge starts at pixel 0.
    painter.drawText(QRect(xs[i] - w / 2, 0, w + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     marks_[static_cast<int>(i)]);
  }
}

QGridLayout* PatternFieldGroup::Size(QWidget* parent) {
  auto* grid = new QGridLayout;
  // Cells and members pair up by position, so a change to one list needs the same change in the
  // other.
  fields_.grid(grid, parent,
               {{"Width", 0, 0}, {"Height", 0, 2}, {"Number of Features", 1, 0},
                {"Minimum Feature", 1, 2}, {"Number of Start Points", 2, 0}},
               {&PatternFields::width, &PatternFields::height, &PatternFields::features,
                &PatternFields::minFeature, &PatternFields::startPoints});
  return grid;
}

QHBoxLayout* PatternFieldGroup::Switches(QWidget* parent,
                                         std::initializer_list<bool PatternFields::*> order) {
  auto* row = new QHBoxLayout;
  for (bool PatternFields::*field : order) {
    // Any member other than the first two gets the last text, so a new switch needs a case of its
    // own.
    const char* text = field == &PatternFields::colourDisplay ? "Colour Display"
                       : field == &PatternFields::oldModel    ? "Use Old Model"
                                                              : "Use Contagion";
    row->addWidget(fields_.check(new QCheckBox(text, parent), field));
  }
  return row;
}

QGroupBox* PatternFieldGroup::Contagion(QWidget* parent) {
  auto* box = new QGroupBox("Contagion", parent);
  contagionGrid = new QGridLayout(box);
  contagionSlider = fields_.slider(new QSlider(Qt::Horizontal, box),
                                   &PatternFields::contagionSlider);
  // The range has to be set before Show: a QSlider starts with 0 to 99 and would cut 100 to 99.
  contagionSlider->setRange(0, 100);
  QLineEdit* edit = fields_.text(number_edit(box, "Contagion", 90), &PatternFields::contagion);
  contagionGrid->addWidget(contagionSlider, 0, 0);
  contagionGrid->addWidget(edit, 0, 1);
  return box;
}

ModelFileRow PatternFieldGroup::FileRow(QWidget* parent) {
  ModelFileRow row = model_file_row(parent, true);
  fields_.text(row.file, &PatternFields::modelFile);
  return row;
}

void PatternFieldGroup::Show(const PatternFields& f) {
  // Bound fields without a widget are simply skipped, but the abundance arrays are null until
  // Features has run, so that has to come first.
  fields_.Show(f);
  abundances_.Show(f.abundance, f.abundanceSlider);
}

void PatternFieldGroup::Read(PatternFields& f) const {
  // Members with no bound widget keep the value the caller's record already had.
  fields_.Read(f);
  abundances_.Read(f.abundance, f.abundanceSlider);
}
