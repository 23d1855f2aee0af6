/*
 * Edits the view settings of a raster document: the widgets are filled from a ViewPropertiesFields
 * record and read back into one, while form_ decides what happens with it. The form gets a fresh
 * snapshot from read() on OK, before a list opens and after an overlay choice. Cancelling merely
 * informs the form; the window goes away in Close(). Two further methods lead the form from a
 * CVornView to the widget showing it.
 */
#include "gui/dialogs/view_properties_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "gui/dialogs/dialog_widgets.h"
#include "gui/raster_gl_view.h"

namespace {

// Both tables are indexed by overlay kind, in the same order as the control arrays and the
// OverlayKind values cast from the index below.
const char* const kUseLabels[kOverlayKinds] = {
    "Use Raster as Mask:", "Use Raster as Hue:", "Use Raster as Height:"};
const char* const kBandNames[kOverlayKinds] = {"Mask", "Hue", "Height"};

DropdownCombo* dropdown(QWidget* parent, const QString& name) {
  auto* box = new DropdownCombo(parent);
  box->setObjectName(name);
  box->setMinimumWidth(150);
  return box;
}

}  // namespace

ViewPropertiesDialog::ViewPropertiesDialog(CRasterImageDoc* doc) : form_(*this, doc) {
  setWindowTitle("Raster View Properties");
  auto* top = new QVBoxLayout(this);

  auto* upper = new QHBoxLayout;
  auto* display = new QGroupBox(this);
  auto* grid = new QGridLayout(display);
  grid->addWidget(colour_ = new QCheckBox("Colour Display", display), 0, 0, 1, 2);
  grid->addWidget(fit_ = new QCheckBox("Fit Colours to Max/Min", display), 1, 0, 1, 2);
  grid->addWidget(new QLabel("Raster Number", display), 2, 0);
  grid->addWidget(rasterNumber_ = dropdown(display, "Raster Number"), 2, 1);
  // Replaces the minimum of 150 set by dropdown().
  rasterNumber_->setMinimumWidth(70);
  upper->addWidget(display);

  auto* range = new QGroupBox("Value Range", this);
  auto* rangeGrid = new QGridLayout(range);
  const std::vector<QLineEdit*> rangeEdits = grid_edits(
      rangeGrid, range, {{"Min", 0, 0}, {"Max", 1, 0}, {"Rows", 0, 2}, {"Cols", 1, 2}}, 80);
  // The edits come back in the order of the list above, so these indexes must follow any change to
  // it.
  min_ = rangeEdits[0];
  max_ = rangeEdits[1];
  rows_ = rangeEdits[2];
  cols_ = rangeEdits[3];
  // Rows and columns are for display; whether Min and Max can be edited is decided in Show.
  rows_->setReadOnly(true);
  cols_->setReadOnly(true);
  upper->addWidget(range);
  top->addLayout(upper);

  auto* overlays = new QGroupBox(this);
  auto* overlayGrid = new QGridLayout(overlays);
  for (int k = 0; k < kOverlayKinds; ++k) {
    // The band name prefixes the object names: "Mask" gives "Mask layer", "Mask Min" and "Mask
    // Max".
    const QString band = QString::fromLatin1(kBandNames[k]);
    overlayGrid->addWidget(use_[k] = new QCheckBox(kUseLabels[k], overlays), k, 0);
    overlayGrid->addWidget(lists_[k] = dropdown(overlays, band + " layer"), k, 1);
    overlayGrid->addWidget(bandMin_[k] = number_edit(overlays, (band + " Min").toLatin1()), k, 2);
    overlayGrid->addWidget(bandMax_[k] = number_edit(overlays, (band + " Max").toLatin1()), k, 3);
  }
  auto* depthRow = new QHBoxLayout;
  depthRow->addWidget(new QLabel("Depth Data:", overlays));
  depth_ = new QButtonGroup(this);
  // The ids carry the meaning: 1 is continuous and 0 discrete, as Show and read() expect, whatever
  // the order on screen.
  depthRow->addWidget(group_radio(depth_, overlays, "Continuous", 1));
  depthRow->addWidget(group_radio(depth_, overlays, "Discrete", 0));
  depthRow->addStretch(1);
  // The overlays fill rows 0 to kOverlayKinds - 1, so this is the first free row.
  overlayGrid->addLayout(depthRow, kOverlayKinds, 0, 1, 4);
  top->addWidget(overlays);

  auto* share = new QGroupBox(this);
  auto* shareGrid = new QGridLayout(share);
  sharing_ = new QButtonGroup(this);
  // The ids 0, 1 and 2 are the values stored in the sharing field.
  shareGrid->addWidget(group_radio(sharing_, share, "Local Raster", 0), 0, 0);
  shareGrid->addWidget(group_radio(sharing_, share, "Offer Raster to Share", 1), 1, 0);
  shareGrid->addWidget(group_radio(sharing_, share, "Share External Raster", 2), 2, 0);
  shareGrid->addWidget(new QLabel("External Raster Name (must be offered)", share), 0, 1);
  shareGrid->addWidget(externalName_ = new QLineEdit(share), 1, 1);
  externalName_->setObjectName("External Raster Name (must be offered)");
  top->addWidget(share);

  const ButtonRow buttons = button_row(this, {"Reset", kStretch, "OK", "Close"});
  QPushButton *reset = buttons[0], *ok = buttons[1], *close = buttons[2];
  ok->setDefault(true);
  top->addLayout(buttons.layout);

  connect(reset, &QPushButton::clicked, this, [this] { form_.OnReset(); });
  connect(ok, &QPushButton::clicked, this, [this] { form_.OnOK(read()); });
  connect(close, &QPushButton::clicked, this, [this] { reject(); });
  // Passes along what is on screen, so the form can refill the lists without losing edits not yet
  // confirmed.
  rasterNumber_->beforePopup = [this] { form_.OnDropdown(read()); };
  for (int k = 0; k < kOverlayKinds; ++k) {
    const OverlayKind kind = static_cast<OverlayKind>(k);
    lists_[k]->beforePopup = [this] { form_.OnDropdown(read()); };
    // activated: chosen by the user, not while the lists are refilled.
    connect(lists_[k], &QComboBox::activated, this,
            [this, kind](int) { form_.OnSelchange(kind, read()); });
  }
  // Last, because the form may call Show, which touches all the controls made above.
  form_.OnInitDialog();
}

void ViewPropertiesDialog::Show(const ViewPropertiesFields& f) {
  colour_->setChecked(f.colour != 0);
  fit_->setChecked(f.fit != 0);
  fill_combo(rasterNumber_, &f.rasterNumber);
  min_->setText(qtext(f.min));
  max_->setText(qtext(f.max));
  min_->setReadOnly(!f.rangeEditable);
  max_->setReadOnly(!f.rangeEditable);
  rows_->setText(qtext(f.rows));
  cols_->setText(qtext(f.cols));
  for (int k = 0; k < kOverlayKinds; ++k) {
    use_[k]->setChecked(f.overlay[k].use != 0);
    fill_combo(lists_[k], &f.overlay[k].list);
    bandMin_[k]->setText(qtext(f.overlay[k].min));
    bandMax_[k]->setText(qtext(f.overlay[k].max));
  }
  // Both ids exist, so no null test is needed here; sharing is a plain number and may match no
  // button.
  depth_->button(f.continuous ? 1 : 0)->setChecked(true);
  if (QAbstractButton* b = sharing_->button(f.sharing)) b->setChecked(true);
  externalName_->setText(qtext(f.externalName));
}

ViewPropertiesFields ViewPropertiesDialog::read() const {
  // Starts from the form's own record because the widgets do not supply everything: the list
  // entries, rows, cols and rangeEditable carry over, and for the lists just the selected index is
  // replaced.
  ViewPropertiesFields f = form_.Fields();
  f.colour = colour_->isChecked();
  f.fit = fit_->isChecked();
  f.rasterNumber.selected = rasterNumber_->currentIndex();
  f.min = edit_text(min_);
  f.max = edit_text(max_);
  for (int k = 0; k < kOverlayKinds; ++k) {
    f.overlay[k].use = use_[k]->isChecked();
    f.overlay[k].list.selected = lists_[k]->currentIndex();
    f.overlay[k].min = edit_text(bandMin_[k]);
    f.overlay[k].max = edit_text(bandMax_[k]);
  }
  f.continuous = depth_->checkedId() == 1;
  // checkedId() is -1 when nothing is checked, which is stored as 0, Local Raster.
  f.sharing = sharing_->checkedId() < 0 ? 0 : sharing_->checkedId();
  f.externalName = edit_text(externalName_);
  return f;
}

// Returns null when no widget shows the view. The state belongs to the widget, so the pointer must
// not outlive it.
RasterViewState* ViewPropertiesDialog::ViewStateOf(CVornView* view) {
  RasterGlView* widget = RasterGlView::forView(view);
  return widget ? &widget->viewState() : nullptr;
}

void ViewPropertiesDialog::RepaintView(CVornView* view) {
  if (RasterGlView* widget = RasterGlView::forView(view)) widget->repaint();
}

// Reached by Escape, the close box and the Close button. It does not hide the window itself, and
// once closing_ is set the form is not told again.
void ViewPropertiesDialog::reject() {
  if (!closing_) form_.OnCancel();
}

void ViewPropertiesDialog::Close() {
  closing_ = true;
  // Named with its class to get past the override above, which would not close the window.
  QDialog::reject();
  // Deferred because the form may call this from within one of the dialog's own button handlers.
  deleteLater();
}
