// Documents for the loopback exchange tests: titled, with a view, in the document table, and,
// given a size, holding a layer of make_layer.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "exchange/vorn_doc.h"
#include "tests/exchange/exchange_test_util.h"

namespace xtest {

inline std::unique_ptr<CVornDoc> new_doc(const std::string& title, unsigned rows = 0,
                                         unsigned cols = 0) {
  auto d = std::make_unique<CVornDoc>();
  d->SetTitle(title);
  d->AddView();
  EXPECT_EQ(d->OnNewDocument(), 1);
  if (rows) make_layer(d->m_raster, rows, cols);
  return d;
}

}  // namespace xtest
