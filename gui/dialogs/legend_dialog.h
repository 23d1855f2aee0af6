// The modeless "Legend" window over LegendForm: the owner-drawn full list of the active
// document's legend and the cursor line below it. The desktop keeps the one window there is
// (gui/tool_windows.h).
#pragma once

#include <QDialog>
#include <QStyledItemDelegate>

#include "forms/legend_form.h"

class QListWidget;
class CRasterImageDoc;

// Paints a line of a legend list: its swatch, its number right-aligned in the width of
// "0000.00", its label.
class LegendItemDelegate final : public QStyledItemDelegate {
 public:
  LegendItemDelegate(const LegendForm& form, bool cursorList, QObject* parent)
      : QStyledItemDelegate(parent), form_(form), cursorList_(cursorList) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  const LegendForm& form_;
  bool cursorList_;
};

class LegendDialog final : public QDialog, public LegendView {
  Q_OBJECT
 public:
  // The window of the document's legend; it deletes itself when closed.
  explicit LegendDialog(CRasterImageDoc* doc, QWidget* parent = nullptr);
  ~LegendDialog() override;

  void ShowLists(const std::vector<LegendLine>& full,
                 const std::vector<LegendLine>& cursor) override;
  void ShowCursorLine(const std::vector<LegendLine>& cursor) override;

  LegendForm& form() { return form_; }
  QListWidget* fullList() const { return full_; }
  QListWidget* cursorList() const { return cursor_; }

  // Escape, the close box and the last document's end: the dialog closes.
  void reject() override;

 private:
  static void fill(QListWidget* list, const std::vector<LegendLine>& lines);

  LegendForm form_;
  QListWidget* full_;
  QListWidget* cursor_;
};
