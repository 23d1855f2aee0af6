// The modal dialogs of the layer tools: "Align Layer", "Resize Layer", "Rescale Layer", and
// the two small ones, "New Layer" and "Set Document Name". Each form holds the dialog's
// fields, defaults, checks and messages; the layer operations are the documents' own.
#pragma once

#include <string>
#include <vector>

class CMarboApp;
class CMarboDoc;
class CRasterDoc;
class CVornDoc;

// Every non-empty name of the document table, once, in table order.
std::vector<std::string> document_table_names();

// ---- Align Layer ----
struct AlignLayerFields {
  std::vector<std::string> layers;  // "Align with Layer:"
  std::string chosen;
  int top = 0, left = 0, bottom = 0, right = 0;  // "Aligned bounds:"
};

class AlignLayerView {
 public:
  virtual ~AlignLayerView() = default;
  virtual void Show(const AlignLayerFields& fields) = 0;
};

class AlignLayerForm {
 public:
  AlignLayerForm(CMarboDoc& doc, AlignLayerView& view) : m_doc(doc), m_view(view) {}
  void OnInitDialog();
  // A layer chosen in the list: the checks and warnings, then the placement.
  void OnSelchangeLayer(const std::string& name);
  // After OK: aligns with the chosen layer (looked up again: it may have closed). The
  // operation's result, 0 when nothing was chosen.
  int OnOK();
  const AlignLayerFields& Fields() const { return m_fields; }

 private:
  CMarboDoc& m_doc;
  AlignLayerView& m_view;
  AlignLayerFields m_fields;
  std::string m_alignWith;  // the name of the chosen layer; empty when none
};

// ---- Resize Layer ----
struct ResizeLayerFields {
  std::string top, left, bottom, right;
};

class ResizeLayerForm {
 public:
  // The window starts as the whole layer, or the views' selection when the document has a view.
  explicit ResizeLayerForm(CMarboDoc& doc);
  ResizeLayerFields OnInitDialog() const;
  // False, after naming the field, when a field is not a whole number: the dialog stays open.
  bool Check(const ResizeLayerFields& typed) const;
  // Reads the four numbers (a field that is not a whole number is refused with a message and
  // nothing happens) and resizes. The operation's result.
  int OnOK(const ResizeLayerFields& typed);
  int m_nTopRow, m_nBottomRow, m_nLeftCol, m_nRightCol;

 private:
  CMarboDoc& m_doc;
};

// ---- Rescale Layer ----
struct RescaleLayerFields {
  int method = 0;  // 0 "Mode (dominant)" ... 5 "Maximum"
  std::string factor;     // "Scale Factor 1:"
  std::string threshold;  // "Min Value for Mean"
};

class RescaleLayerForm {
 public:
  explicit RescaleLayerForm(CMarboDoc& doc);
  RescaleLayerFields OnInitDialog() const;
  // False, after a message, when the threshold is not a whole number.
  bool Check(const RescaleLayerFields& typed) const;
  int OnOK(const RescaleLayerFields& typed);
  double m_scaleFactor = 1.0;
  int m_nThreshold = 0;
  int m_nMethod = 0;

 private:
  CMarboDoc& m_doc;
};

// ---- New Layer ----
struct NewLayerFields {
  std::string rows, cols, min, max, name;
  int floatKind = 0;  // 0 integer cells, 1 "32 bit", 2 "64 bit"
  std::vector<std::string> layers;  // "Get Size form Layer:", sorted
};

class NewLayerView {
 public:
  virtual ~NewLayerView() = default;
  virtual void Show(const NewLayerFields& fields) = 0;
};

class NewLayerForm {
 public:
  // base: the raster part of the active document, or null.
  NewLayerForm(CMarboApp& app, CRasterDoc* base, NewLayerView& view);
  void OnInitDialog();
  void OnSelchangeBaseLayer(const std::string& name);
  // False, after a message, when the range is not two whole numbers.
  bool Check(const NewLayerFields& typed) const;
  // Makes the document; null when nothing was made.
  CMarboDoc* OnOK(const NewLayerFields& typed);
  int m_nRows = 100, m_nCols = 100, m_nMin = 0, m_nMax = 100, m_nFloatKind = 0;
  CRasterDoc* m_pBaseDoc;

 private:
  NewLayerFields Current() const;
  CMarboApp& m_app;
  NewLayerView& m_view;
};

// ---- Set Document Name ----
class NameForm {
 public:
  explicit NameForm(CVornDoc& doc) : m_doc(doc) {}
  std::string OnInitDialog() const;
  // Renames (the document refuses empty and taken names with its own messages); the dialog
  // closes either way. 1 renamed.
  int OnOK(const std::string& typed);

 private:
  CVornDoc& m_doc;
};
