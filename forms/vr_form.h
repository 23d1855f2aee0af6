// "Variable Retention Pattern Generator": drives two dynamic site-specific models through named
// global variables of the simulation model. The site model of the document "ManagementZone"
// generates the harvest pattern from "RetentionProp", "Centring" and the other parameters; the
// site model of "DistanceInfluence" computes the statistics of that pattern into "NumRetained",
// "NumHarvested" and the rest, which the dialog reads back and shows with their proportions.
// What the two cell-expression files compute is up to the modeller; only the names are fixed.
//
// User-interface thread. A running simulation is held at a safe point while the globals are
// written and the models generate.
#pragma once

#include <string>

#include "forms/fields_view.h"

class CDynamicSiteModel;
class CMarboDoc;
class CMarboModel;

// One statistic row: the count and its share of the retained and harvested cells.
struct VrStatText {
  std::string number, proportion;
};

enum VrStat {
  kVrHarvested,
  kVrRetained,
  kVrInfluenced25,  // "0.0-0.25 Tree Height"
  kVrInfluenced50,
  kVrInfluenced75,
  kVrInfluenced100,
  kVrUninfluenced,
  kVrDensity4,  // "36-100%"
  kVrDensity3,
  kVrDensity2,
  kVrDensity1,
  kVrDensity0,  // "0%"
  kVrStatCount
};

// What the dialog's widgets hold: edits as typed text, sliders as positions (value x 100, as
// abundance_position gives them).
struct VrFields {
  std::string width, height, treeHeight, centringRow, centringCol;
  // Retention (slider 0 to 100), centre bias, north bias, distribution, contagion (-100 to 100).
  std::string retention, centring, northing, distribution, contagion;
  int retentionSlider = 0, centringSlider = 0, northingSlider = 0, distributionSlider = 0,
      contagionSlider = 0;
  int matrixType = -1;  // the checked radio: 0 "Ignore", 1 "Forested", 2 "Harvested", -1 none
  VrStatText stats[kVrStatCount];
  std::string influenceHarvested, influenceRetained;
};

class VrView : public FieldsView<VrFields> {};

class VrForm {
 public:
  // Binds the site model of "ManagementZone" ("Error: No variable retention model loaded"
  // when the document is not open) and resets it; resets the site model of
  // "DistanceInfluence" when that document is open. The globals live in simulation.m_globals.
  VrForm(CMarboModel& simulation, VrView& view);

  // Members and model into the view; without a model the view is left as it is.
  void OnInitDialog();
  // The view into the members and the variable-retention model, then the refresh.
  void ApplyToModel();
  // Writes the seven parameters and generates the pattern. 1 generated, else 0.
  int OnGenerate();
  // Configures the summary model, generates it and reads its statistics back. 1 generated,
  // else 0 (values read back are shown also when its generation failed).
  int OnComputeStats();

  CDynamicSiteModel* Model() const { return m_pModel; }
  CDynamicSiteModel* StatsModel() const { return m_pStatsModel; }

  CDynamicSiteModel* m_pModel = nullptr;
  CDynamicSiteModel* m_pStatsModel = nullptr;
  CMarboDoc* m_pDoc = nullptr;
  double m_treeHeight = 10.0;
  double m_retentionProp = 0.1;
  double m_distribution = 0.0;
  double m_centring = 0.0;
  double m_northing = 0.0;
  int m_matrixType = 0;
  int m_numRetained = 0;
  int m_numHarvested = 0;
  int m_numUninfluenced = 0;
  int m_numInfluenced25 = 0, m_numInfluenced50 = 0, m_numInfluenced75 = 0, m_numInfluenced100 = 0;
  int m_numDensity0 = 0, m_numDensity1 = 0, m_numDensity2 = 0, m_numDensity3 = 0, m_numDensity4 = 0;
  double m_influenceIndexHarv = 0.0;
  double m_influenceIndexRet = 0.0;
  int m_centringRow = 0;
  int m_centringCol = 0;

 private:
  // Reads the model's cell-expression file, so that the globals it declares are in the map.
  int DeclareGlobals(CDynamicSiteModel& model);
  CMarboModel& m_simulation;
  VrView& m_view;
};
