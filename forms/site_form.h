// "Generate Site Specific Models" and "Dynamic Site Specific Model Generation": edit a
// document's dynamic site-specific model, generate it, load and save .sm files; the dynamic
// dialog also sets the model up to regenerate during simulations.
#pragma once

#include <string>

#include "forms/model_dialog_forms.h"
#include "forms/neutral_form.h"
#include "simcontrol/run_settings.h"

class CDynamicSiteModel;
class CMarboApp;
class CMarboDoc;

inline constexpr int kSiteSliderCount = kNeutralSliderCount;

struct SiteFields : PatternFields {
  std::string cellExprFile;  // "Cell Expression Filename (.ce)"
  // The dynamic dialog.
  std::string unitsLabel, freqMinor, freqMajor;
  const ComboModel* variables = nullptr;
  const ComboModel* views = nullptr;
};

class SiteModelView {
 public:
  virtual ~SiteModelView() = default;
  virtual void Show(const SiteFields& fields) = 0;
  virtual SiteFields Read() const = 0;
};

// A frequency in minor units as (minor, major): major = floor(f / r) for f >= 0, else
// ceil(f / r); minor = f - major r, truncated toward zero.
SimDuration dialog_split_frequency(double f, double minorPerMajor);

class SiteModelForm final : public LayerModelFormBase {
 public:
  // dynamic: the dialog with "Setup", "Features 7+" and the output frequency. Resets the model.
  SiteModelForm(CMarboApp& app, CMarboDoc& doc, CDynamicSiteModel& model,
                CMarboModel& simulation, bool dynamic, SiteModelView& view);

  int OnInitDialog() override;
  // Controls into the model, then the refresh.
  void ApplyToModel();
  int OnGenerate();
  int OnLoadFromFile();
  int OnSaveToFile();
  // The variable list opens: the variables of the file named in the fields.
  void OnDropdownVariables();
  // The dynamic dialog's "Setup": the frequency, the listeners or the registration.
  void OnSetup();
  // The dynamic dialog's Cancel: the model leaves the active dynamic models.
  void OnCancel();
  void SelectVariable(int index);
  void SelectView(int index) { m_viewCombo.selected = index; OnSelchangeView(); }

 private:
  void Show();
  std::string FindFile(const std::string& name) const;
  CMarboApp& m_app;
  CMarboDoc* m_pDoc;
  CDynamicSiteModel* m_pModel;
  CMarboModel& m_simulation;
  DynamicUnits m_units;
  bool m_dynamic;
  SiteModelView& m_view;
  SiteFields m_fields;
};

// The document's dynamic site-specific model; null when the document has none.
CDynamicSiteModel* document_site_model(CMarboDoc& doc);
