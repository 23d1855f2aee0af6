// The window side of a dialog's form: it shows the field record the form gives it and reads
// back what the user typed. A dialog's view interface is this over its own records, with
// whatever more its window does.
#pragma once

template <class Shown, class Typed = Shown>
class FieldsView {
 public:
  virtual ~FieldsView() = default;
  virtual void Show(const Shown& fields) = 0;
  // What the fields hold now.
  virtual Typed Read() const = 0;
};
