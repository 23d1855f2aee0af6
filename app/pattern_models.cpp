// The document's pattern models behind the PatternModel port.

#include "app/pattern_models.h"

#include <type_traits>

#include "app/marbo_doc.h"
#include "engine/marbo_model.h"
#include "models/fractal_model.h"
#include "models/neutral_model.h"
#include "models/dynamic_pattern.h"

namespace {

// The globals of the program's simulation model, which site models' expressions may read.
GlobalVarMap* program_globals() {
  CMarboModel* model = model_file_port().Model();
  return model ? &model->m_globals : nullptr;
}

// The parts every pattern model shares; Model is the model class, held or borrowed.
template <typename Model>
class PatternBase : public PatternModel {
 public:
  explicit PatternBase(Model& model) : m_(model) {}
  void SetSize(int cols, int rows) override {
    // Each -1 keeps the loaded value: SetSize(200, -1) changes the columns only.
    if (cols != -1) m_.m_nCols = cols;
    if (rows != -1) m_.m_nRows = rows;
  }
  std::string Name() const override { return m_.m_strName; }
  double OutputFrequency() const override { return m_.m_dOutputFrequency; }
  void Register() override {
    // Model classes without the CDynamicModel base compile to an empty body, so callers may
    // register any pattern without asking its kind.
    if constexpr (std::is_base_of_v<CDynamicModel, Model>) m_.Register();
  }
  CDynamicModel* Dynamic() override {
    if constexpr (std::is_base_of_v<CDynamicModel, Model>) return &m_;
    return nullptr;
  }

 protected:
  Model& m_;
};

// A model that generates into the document's layer.
template <typename Model>
class LayerPattern : public PatternBase<Model> {
 public:
  // The base is constructed before own_, so it receives a reference to an object that does not
  // exist yet. This holds only while the PatternBase constructor stores the reference and does not
  // use it.
  explicit LayerPattern(CMarboDoc& doc) : PatternBase<Model>(own_) {
    own_.m_pLayer = &doc.m_raster;
    // Only model classes that have an m_pDoc member get the document. Both pointers are borrowed,
    // so the pattern must not outlive it.
    if constexpr (requires { own_.m_pDoc; }) own_.m_pDoc = &doc;
  }
  int Load(const std::string& path) override {
    own_.m_strModelFile = path;
    if constexpr (std::is_base_of_v<CSiteModel, Model>) {
      // Set before loading, and fetched again in Run so that a run uses the model the port holds
      // at that moment.
      own_.m_pGlobals = program_globals();
      return own_.LoadFromFile(0, 1, 0);
    } else {
      return own_.LoadFromFile(1, 0);
    }
  }
  int Run() override {
    if constexpr (std::is_base_of_v<CSiteModel, Model>) own_.m_pGlobals = program_globals();
    return own_.Generate();
  }
  int Save(const std::string& path) override {
    own_.m_strModelFile = path;
    return own_.WriteModel();
  }
  CDynamicModel* ClockModel() override {
    if constexpr (std::is_base_of_v<CDynamicSiteModel, Model>) {
      // A bound clock wins; without one the program's simulation model drives the site model, and
      // the result is null when there is neither.
      if (clock_) return clock_;
      CMarboModel* program = model_file_port().Model();
      return program ? static_cast<CDynamicModel*>(program) : nullptr;
    } else {
      return nullptr;
    }
  }
  void BindClockModel(CDynamicModel* model) override {
    if constexpr (std::is_base_of_v<CDynamicSiteModel, Model>) clock_ = model;
  }
  std::vector<std::string> InputViews() const override {
    std::vector<std::string> views;
    if constexpr (std::is_base_of_v<CLayerModel, Model>)
      for (const auto& [variable, view] : own_.m_inputViewMap)
        if (view != kUnassignedView) views.push_back(view);
    return views;
  }

 private:
  Model own_;
  CDynamicModel* clock_ = nullptr;  // not owned; null: the program's simulation model
};

CDynamicValueModel& program_value_model() {
  // One instance, made on first use, serves every ValuePattern: loading a value model in one
  // document replaces what the others see, and destroying a pattern leaves the model alive.
  static CDynamicValueModel model;
  return model;
}

class ValuePattern : public PatternBase<CDynamicValueModel> {
 public:
  ValuePattern() : PatternBase<CDynamicValueModel>(program_value_model()) {}
  int Load(const std::string& path) override {
    m_.m_strModelFile = path;
    return m_.LoadFromFile(1, 0);
  }
  // Unlike the layer patterns, this one is given no document and evaluates the shared model.
  int Run() override { return m_.Evaluate(); }
  int Save(const std::string& path) override {
    m_.m_strModelFile = path;
    return m_.WriteInfo();
  }
};

}  // namespace

// The caller owns the result, while doc is kept by pointer inside the layer patterns. A kind
// outside the four cases gives null, which CMarboDoc::OpenFile reports as not available.
std::unique_ptr<PatternModel> app_pattern_models(PatternKind kind, CMarboDoc& doc) {
  switch (kind) {
    case PatternKind::Neutral: return std::make_unique<LayerPattern<CNeutralModel>>(doc);
    case PatternKind::Fractal: return std::make_unique<LayerPattern<CFractalModel>>(doc);
    case PatternKind::Site: return std::make_unique<LayerPattern<CDynamicSiteModel>>(doc);
    case PatternKind::Value: return std::make_unique<ValuePattern>();
  }
  return nullptr;
}
