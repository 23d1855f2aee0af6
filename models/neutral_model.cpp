// The neutral model: generation into the bound layer and the neutral model file.

#include "models/neutral_model.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "models/neutral_generator.h"
#include "raster/current_raster.h"
#include "raster/raster.h"
#include "runtime/error_report.h"

namespace {

// "%f" in the C locale.
void append_fixed(std::string& out, double v) {
  char text[400];
  auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::fixed, 6);
  out.append(text, r.ptr);
}

void append_list(std::string& out, const char* label, const std::vector<double>& v, int n) {
  out += label;
  for (int i = 0; i < n || i == 0; ++i) {
    out += i == 0 ? "(" : ",";
    append_fixed(out, i < static_cast<int>(v.size()) ? v[i] : 1.0);
  }
  out += ")\n";
}

}  // namespace

CNeutralModel::CNeutralModel() {
  m_nModelType = 1;
  CSpatialModel::Reset();
}

CNeutralModel::~CNeutralModel() {
  if (m_pDlg) {
    CNMGenerateDlg* dlg = m_pDlg;
    m_pDlg = nullptr;
    dlg->CallOnCancel();
  }
}

int CNeutralModel::Generate() {
  if (!m_pLayer) {
    report_error("The neutral model has no layer to generate into", nullptr);
    return -1;
  }
  ApplyToRaster();
  if (!m_pLayer->Allocate() || !LayerFitsModel()) return -1;
  if (m_nNumTypes < 1) {
    report_error("There must be at least one feature specified", nullptr);
    return -1;
  }
  if (static_cast<int64_t>(m_nNumTypes) != static_cast<int64_t>(m_nMaxType) - m_nMinType + 1) {
    char text[160];
    std::snprintf(text, sizeof text,
                  "Inconsistent model numFeatures(%d) is not equal to max - min + 1. Modifying "
                  "max value.",
                  m_nNumTypes);
    report_error(text, nullptr);
    m_nMaxType = m_nMinType + m_nNumTypes - 1;
  }
  if (m_nNumTypes > kMaxNeutralClasses) {
    char text[160];
    std::snprintf(text, sizeof text, "Too many types for a neutral landscape: %d (at most %d)",
                  m_nNumTypes, kMaxNeutralClasses);
    report_error(text, nullptr);
    return -1;
  }
  if (!ArraysFit()) {
    report_error("The model's probability or contagion values do not cover its types", nullptr);
    return -1;
  }
  for (int i = 0; i < m_nNumTypes; ++i) {
    if (!(m_relativeProb[i] >= 0.0) || std::isinf(m_relativeProb[i])) {
      report_error("Relative probabilities must be finite and not negative", nullptr);
      return -1;
    }
  }
  int result;
  if (m_bOldModel)
    result =
        nm_generate_old(m_nCols, m_nRows, m_nNumTypes, m_nMinType, m_relativeProb.data(),
                        m_nContagionMode, m_contagion.data(), get_current_cell, set_current_cell);
  else
    result = nm_generate(m_nCols, m_nRows, m_nNumTypes, m_nMinType, m_nStartPoints,
                         m_relativeProb.data(), m_nContagionMode, m_contagion.data(),
                         m_bExactProportions, get_current_cell, set_current_cell);
  if (result == 1) {
    m_pLayer->SetValid(1);
    m_pLayer->SetModified(1);
  }
  return result;
}

int CNeutralModel::LoadFromFile(int reportErrors, int readerOption) {
  m_nModelType = 1;
  return CSpatialModel::LoadFromFile(reportErrors, readerOption);
}

int CNeutralModel::WriteModel() {
  if (m_strModelFile.empty()) return 0;
  std::string text = "Neutral Model\nName: " + m_strName + "\n";
  text += "Size\t: " + std::to_string(m_nRows) + "," + std::to_string(m_nCols) + "\n";
  text += "Min Type: " + std::to_string(m_nMinType) + "\n";
  text += "Num Types: " + std::to_string(m_nNumTypes) + "\n";
  text += "Start Points: " + std::to_string(m_nStartPoints) + "\n";
  text += "Use Old Model: " + std::to_string(m_bOldModel) + "\n";
  text += "Colour Display: " + std::to_string(m_bColourDisplay) + "\n";
  text += std::string("Use Contagion: ") + (m_nContagionMode == 1 ? "1" : "0") + "\n";
  append_list(text, "Relative Probability\t: ", m_relativeProb, m_nNumTypes);
  append_list(text, "Contagion\t: ", m_contagion, m_nNumTypes);

  FILE* f = std::fopen(m_strModelFile.c_str(), "w");
  if (!f) {
    std::string message = "Opening file: " + m_strModelFile;
    report_error(message.c_str(), nullptr);
    return 0;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  if (std::fclose(f) != 0 || !written) {
    std::string message = "Writing file: " + m_strModelFile;
    report_error(message.c_str(), nullptr);
    return 0;
  }
  return 1;
}
