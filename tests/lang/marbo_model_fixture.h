// Loads model-file texts into a simulation model of the test's own, with event, macro and table
// files written beside it, and reads back the first message reported.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/marbo_model.h"
#include "lang/marbo_readers.h"
#include "raster/raster_doc.h"
#include "raster/global_var.h"
#include "tests/lang/model_file_fixture.h"
#include "tests/runtime/log_capture.h"

class MarboModelTest : public LogCaptureTest {
 protected:
  void SetUp() override {
    LogCaptureTest::SetUp();
    marbo_readers_install();
  }
  void TearDown() override {
    model.reset();
    docs_.clear();
    LogCaptureTest::TearDown();
  }
  static void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A file name of this test's own, in the working folder.
  static std::string unique(const std::string& name) {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(info->test_suite_name()) + "_" + info->name() + "_" + name;
  }
  // The same as an absolute path (the reader resolves names against the model's folder).
  static std::string full(const std::string& name);
  // Writes the text as the model file and loads it: the reader's result.
  int load(const std::string& text, int check_states = 0) {
    const std::string path = unique("model.mrb");
    write_file(path, text);
    model->m_strModelFile = path;
    return model->LoadModelFile(nullptr, check_states, 1, nullptr);
  }
  // Loads a model of one block after the header.
  int load_block(const std::string& block) { return load("Marbo Model\n" + block); }
  // The first message reported, without the parser's position text.
  std::string first_error() { return first_model_error(take_log()); }
  CGlobalVar* global(const std::string& key) {
    auto it = model->m_globals.find(key);
    return it == model->m_globals.end() ? nullptr : it->second;
  }
  std::vector<double> values(const std::string& key) {
    std::vector<double> v;
    if (CGlobalVar* g = global(key))
      for (int i = 0; i < g->GetDepth(); ++i) v.push_back(g->GetValue(i));
    return v;
  }
  // An open layer document of that name (rows x cols), closed at the end of the test.
  CRasterDoc* document(const std::string& name, int rows = 10, int cols = 10) {
    docs_.push_back(std::make_unique<CRasterDoc>());
    CRasterDoc* doc = docs_.back().get();
    doc->InitNewImage(name.c_str());
    doc->m_raster.SetDimensions(static_cast<unsigned>(rows), static_cast<unsigned>(cols));
    doc->m_raster.Allocate();
    doc->m_raster.Fill(0.0);
    return doc;
  }

  std::unique_ptr<CMarboModel> model = std::make_unique<CMarboModel>();

 private:
  std::vector<std::unique_ptr<CRasterDoc>> docs_;
};

inline std::string MarboModelTest::full(const std::string& name) {
  char* cwd = getcwd(nullptr, 0);
  std::string path = std::string(cwd ? cwd : ".") + "/" + name;
  free(cwd);
  return path;
}
