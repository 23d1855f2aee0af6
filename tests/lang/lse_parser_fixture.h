// A parser record with its scanner and work buffers, set up as the driver does for a parse.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lang/lse_parse_state.h"
#include "lang/lse_parser.hpp"
#include "runtime/registry.h"
#include "tests/runtime/log_capture.h"

// Builds a parser by hand so that tests can drive the scanner without parsing a whole file. SetUp
// resets the record before it prepares the scanner, buffers, locals and registry, and TearDown
// closes files still open before it frees them. next() pulls one token and gives it as text.
struct ParserFixture : LogCaptureTest {
  void SetUp() override {
    LogCaptureTest::SetUp();
    lp = std::make_unique<LseParser>();
    lse_parser_reset(lp.get());
    lp->report_errors = true;
    lse_scanner_init(lp->scan);
    ASSERT_EQ(lse_alloc_buffers(lp.get()), 1);
    lse_reset_locals(lp.get(), true);
    lp->registry = registry_create(4, 4, 0, 0, 0, 0, 0, 0, 0);
  }
  void TearDown() override {
    while (lp->file_top >= 0) lse_close_file(lp.get());
    lse_free_buffers(lp.get());
    lse_scanner_destroy(lp->scan);
    lse_free_event(&lp->event);
    func_free(&lp->work);
    registry_free(lp->registry);
    LogCaptureTest::TearDown();
  }
  std::string next() {
    LseTokenValue v{};
    int t = lse_yylex(&v, &lp->scan);
    if (t == LSE_T_NAME) return v.text;
    if (t == LSE_T_END_MARKER) return "@";
    // Token 0 is the end of input; kinds not handled above all give a question mark.
    return t == 0 ? "<end>" : "?";
  }
  std::unique_ptr<LseParser> lp;
};
