// The modeless "Raster View Properties" dialog: how the active document's layer is displayed
// (the value drawn, the value range, colour or grey, colours fitted to the cell values, a
// mask, a hue and a height layer with their bands, continuous or discrete depth) and whether
// its cells are private, offered to other processes or taken from another process's block.
//
// The form holds the fields, the fill, the checks and messages and what Apply and OK do to the
// layer (its colour table and legend) and to the document's active view (its display fields).
// There is one such dialog; it follows the document that becomes active and has none after
// that document closed, when its buttons and lists do nothing.
//
// Everything runs on the user-interface thread.
#pragma once

#include <string>

#include "forms/combo_model.h"
#include "raster/view_state.h"

class CRasterImageDoc;
class CVornView;

// The three layers a view can draw its own with.
enum class OverlayKind { Mask = 0, Hue = 1, Height = 2 };
constexpr int kOverlayKinds = 3;

// A mask, hue or height row: "Use Raster as Mask:" (Hue:, Height:), its sorted list of the
// document table's names and the band.
struct OverlayFields {
  int use = 0;
  ComboModel list{true};
  std::string min, max;
};

struct ViewPropertiesFields {
  int colour = 0;              // "Colour Display"
  int fit = 0;                 // "Fit Colours to Max/Min"
  ComboModel rasterNumber;     // "Raster Number": "0" .. values per cell - 1
  std::string min, max;        // "Value Range"
  bool rangeEditable = false;  // only for a layer of several values per cell
  std::string rows, cols;      // read-only
  OverlayFields overlay[kOverlayKinds];
  int continuous = 1;        // "Depth Data:" "Continuous" (1) or "Discrete" (0)
  int sharing = 0;           // "Local Raster", "Offer Raster to Share", "Share External Raster"
  std::string externalName;  // "External Raster Name (must be offered)"
};

// The dialog's window as the form drives it.
class ViewPropertiesView {
 public:
  virtual ~ViewPropertiesView() = default;
  virtual void Show(const ViewPropertiesFields& fields) = 0;
  // Paints the view again at once (its full redraw is requested already).
  virtual void RepaintView(CVornView* view) = 0;
  // Destroys the window; the dialog object goes with it.
  virtual void Close() = 0;
};

class ViewPropertiesForm {
 public:
  ViewPropertiesForm(ViewPropertiesView& view, CRasterImageDoc* doc)
      : m_view(view), m_pDocument(doc) {}

  CRasterImageDoc* Document() const { return m_pDocument; }
  // Points the dialog at the document and fills it again (a document was activated).
  void SetDocument(CRasterImageDoc* doc);
  // The document is closing: when it is the dialog's, the dialog has none afterwards.
  void ForgetDocument(CRasterImageDoc* doc);

  // Fills the fields from the layer and the active view and shows them.
  void OnInitDialog();
  // Discards what was not applied.
  void OnReset() { OnInitDialog(); }
  // Copies the typed fields to the view and the layer. A number field that is not a whole
  // number is named in a message and nothing is changed: false.
  bool ApplySettings(const ViewPropertiesFields& typed);
  // A layer chosen in the mask, hue or height list (the typed fields hold the selection):
  // it becomes the view's layer of that kind, with the checks and the band from its range.
  void OnSelchange(OverlayKind kind, const ViewPropertiesFields& typed);
  // A list is about to open: the fields are applied, then the dialog is filled again so that
  // the lists show the current documents and values per cell.
  void OnDropdown(const ViewPropertiesFields& typed);
  // Applies, sets the sharing (refused while a simulation holds the layer), fits or rebuilds
  // the colours, re-binds the legend and redraws the view; the dialog stays open. False when
  // nothing was applied.
  bool OnOK(const ViewPropertiesFields& typed);
  // "Close": the documents forget the dialog and the window goes.
  void OnCancel();
  // The last document closed: as "Close".
  void CallOnCancel() { OnCancel(); }

  // What was shown last.
  const ViewPropertiesFields& Fields() const { return m_fields; }

 private:
  CVornView* ActiveView() const;
  RasterViewState& ViewState();
  // The lists of the fields from the document table and the layer, keeping the rest.
  void FillLists(ViewPropertiesFields& fields);
  // Checks every number field that Apply reads.
  bool ReadNumbers(const ViewPropertiesFields& typed, int (&numbers)[8]) const;
  void ApplySelection(OverlayKind kind, ViewPropertiesFields& fields);
  // Offers the layer, attaches it to another block or makes it private, as the radios ask.
  void ApplySharing(const ViewPropertiesFields& typed);

  ViewPropertiesView& m_view;
  CRasterImageDoc* m_pDocument;
  ViewPropertiesFields m_fields;
  // Where the view's fields go while the document has no view.
  RasterViewState m_detached;
};
