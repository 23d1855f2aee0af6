// A test fixture that captures the log and error lines in memory.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/error_report.h"

class LogCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    log_ = open_memstream(&buf_, &len_);
    log_init("Marbo", log_, log_);
  }
  void TearDown() override {
    set_message_box_sink(nullptr);
    log_init("Marbo", nullptr, nullptr);
    std::fclose(log_);
    std::free(buf_);
  }
  // What was written since the last call.
  std::string take_log() {
    std::fflush(log_);
    std::string all(buf_, len_);
    std::string fresh = all.substr(seen_);
    seen_ = all.size();
    return fresh;
  }

 private:
  FILE* log_ = nullptr;
  char* buf_ = nullptr;
  size_t len_ = 0;
  size_t seen_ = 0;
};
