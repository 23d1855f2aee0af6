// What the pattern models call on their generator dialogs. The dialogs derive from these
// classes; until they exist nothing is ever open and the calls do nothing.
#pragma once

// The neutral generator dialog: it records itself as the open dialog of the neutral model it
// edits, and the model closes it when the model is destroyed.
class CNMGenerateDlg {
 public:
  virtual ~CNMGenerateDlg() = default;
  // Closes the dialog through its cancel operation.
  virtual void CallOnCancel() {}
};

// The dynamic value dialog: it feeds its value graph with the model's results during a run.
class CDynamicValueModelDlg {
 public:
  virtual ~CDynamicValueModelDlg() = default;
  // Appends the model's current result to the value graph.
  virtual void AddGraphValue() {}
  // Invalidates the dialog's window (with erasing) and updates it.
  virtual void Refresh() {}
};
