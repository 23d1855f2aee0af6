// Files of the model tests: named after the running test, written and read back whole.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/app/app_test_util.h"

using app_test::read_file;
using app_test::write_file;

// "<running test's name>_<part>", a file of the test's own in the working folder.
inline std::string test_file(const std::string& part) {
  return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" + part;
}

// Writes text to test_file(part); its path.
inline std::string write_test_file(const std::string& part, const std::string& text) {
  const std::string path = test_file(part);
  write_file(path, text);
  return path;
}
