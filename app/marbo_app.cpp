#include "app/marbo_app.h"

#include <sys/stat.h>

#include <cstring>

#include "eval/evaluator.h"
#include "runtime/error_report.h"

namespace {

// Opens path for reading as a file; null for a folder or anything that does not open.
std::FILE* open_file_for_reading(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "r");
  if (!file) return nullptr;
  struct stat st;
  if (fstat(fileno(file), &st) != 0 || S_ISDIR(st.st_mode)) {
    std::fclose(file);
    return nullptr;
  }
  return file;
}

void report_unavailable(const char* what, const std::string& path) {
  const std::string text = std::string(what) + " not available in this build: " + path;
  report_error(text.c_str(), nullptr);
}

}  // namespace

CMarboApp::CMarboApp() = default;

CMarboApp::~CMarboApp() {
  m_pScenario.reset();
  m_stringVariables.clear();
}

std::vector<std::string> app_search_candidates(const std::string& search_path,
                                               const std::string& name) {
  std::vector<std::string> out{name, name + ".ce"};
  std::string rest = search_path;
  while (!rest.empty()) {
    const size_t semi = rest.find(';');
    const std::string folder = rest.substr(0, semi);
    rest = semi == std::string::npos ? std::string() : rest.substr(semi + 1);
    const bool ends_in_separator =
        !folder.empty() && (folder.back() == '/' || folder.back() == '\\');
    const std::string joined = folder + (ends_in_separator ? "" : "/") + name;
    out.push_back(joined);
    out.push_back(joined + ".ce");
  }
  return out;
}

int CMarboApp::FindFileOnSearchPath(const std::string& name, std::string& path) const {
  path = name;
  if (name.empty()) return 0;
  for (const std::string& candidate : app_search_candidates(m_strSearchPath, name)) {
    if (std::FILE* file = open_file_for_reading(candidate)) {
      std::fclose(file);
      path = candidate;
      return 1;
    }
  }
  return 0;
}

int CMarboApp::OpenDocumentFile(const std::string& path) {
  std::FILE* file = open_file_for_reading(path);
  if (!file) {
    log_text("\nERROR opening file");
    return 0;
  }
  // Two blank-separated words of at most 8 characters; a longer word's rest is the next.
  char first[9] = "";
  char second[9] = "";
  const int words = std::fscanf(file, "%8s", first) == 1 && std::fscanf(file, "%8s", second) == 1;
  std::fclose(file);
  if (words) {
    if (std::strncmp(first, "Scenario", 8) == 0 || std::strncmp(second, "Scenario", 8) == 0)
      return OpenScenarioFile(path);
    if (std::strncmp(first, "Marbo", 5) == 0) {
      report_unavailable("Model files are", path);
      return 0;
    }
  }
  report_unavailable("Raster documents are", path);
  return 0;
}

int CMarboApp::OpenScenarioFile(const std::string& path) {
  const int result = run_scenario_file(path.c_str(), *this, m_bDryRun, m_bInteractive);
  if (result == -1) return 0;
  if (result == -2) ExitApplication();
  m_recentFiles.add(path);
  return 1;
}

void CMarboApp::ExitApplication() { m_bExitRequested = 1; }

int CMarboApp::ExitInstance(int code) {
  fn_free_classified_buffer();
  if (m_pLogFile) {
    log_init("Marbo", nullptr, nullptr);
    std::fclose(m_pLogFile);
    m_pLogFile = nullptr;
  }
  return code;
}
