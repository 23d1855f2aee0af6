// The region summary by operation, the value model's preparation over a layer document and
// its model file.

#include "models/value_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "lang/marbo_readers.h"
#include "raster/raster.h"
#include "raster/raster_doc.h"
#include "tests/models/text_file.h"
#include "tests/runtime/log_capture.h"

namespace {

class ValueModelTest : public LogCaptureTest {
 protected:
  // The base set-up runs first so that the log capture is in place before the readers are
  // installed. Evaluate on a named expression file comes after both.
  void SetUp() override {
    LogCaptureTest::SetUp();
    marbo_readers_install();
  }
  // A 4 x 5 layer document whose cell (r, c) holds values[r * 5 + c].
  CRasterDoc* layer(const std::string& view, const std::vector<int>& values) {
    // Assigning here destroys the document of an earlier call, so a test has one layer open at a
    // time and must not keep the old pointer.
    doc_ = std::make_unique<CRasterDoc>();
    EXPECT_EQ(doc_->InitNewImage(view.c_str()), 1);
    doc_->m_raster.SetDimensions(4, 5);
    EXPECT_EQ(doc_->m_raster.Allocate(), 1);
    // The list runs row by row with five columns, so i = 7 lands in row 1, column 2. The list must
    // hold at least 20 values.
    for (int i = 0; i < 20; ++i) doc_->m_raster.SetCell(i / 5, i % 5, values[i]);
    doc_->m_raster.SetRange(0, 100);
    return doc_.get();
  }
  // Owns the layer the model finds by its view name; it has to stay alive until the last Evaluate
  // that maps to it.
  std::unique_ptr<CRasterDoc> doc_;
};

TEST_F(ValueModelTest, OperationsOverTheRectangleAndTheRegionTest) {
  std::vector<int> v(20, 0);
  v[0] = 2;  // row 0, column 0
  v[1] = 8;  // row 0, column 1
  v[7] = 5;  // row 1, column 2
  layer(test_file("L"), v);
  CValueModel m;
  m.m_inputViewMap["Var"] = test_file("L");
  // Only cells above 0 count.
  m.m_strCellExprFile = write_test_file("v.ce",
                                        "CELLEXPR: v\nDEFINITIONS\nLAYER: Var\nENDDEF\n"
                                        "REGION WHOLE MAP\nDECISION Var > 0\n= Var\n");
  // The geometric mean is the n-th root of the product of the n counted cells: 2 * 8 * 5 = 80 over
  // three cells gives the cube root of 80, and 2 * 8 = 16 over the first two gives 4. Zero cells
  // take no part, or each product over the whole layer would be 0.
  struct Case {
    int left, bottom, right, top, operation;
    double expected;
  } const cases[] = {
      {0, 0, 4, 3, kValueGeometricMean, std::cbrt(80.0)},
      {0, 0, 1, 0, kValueGeometricMean, 4.0},
      {2, 1, 2, 1, kValueGeometricMean, 5.0},
      {3, 3, 4, 3, kValueGeometricMean, 0.0},  // no counted cell
      {3, 3, 4, 3, kValueProduct, 0.0},
      {0, 0, 4, 3, kValueProduct, 80.0},
      {0, 0, 4, 3, kValueSum, 15.0},
      {0, 0, 4, 3, kValueMin, 2.0},
      {0, 0, 4, 3, kValueMax, 8.0},
      {0, 0, 4, 3, 7, 5.0},          // an unknown code gives the mean
      {4, 3, 0, 0, kValueSum, 0.0},  // right < left: no cell
      {4, 3, 0, 0, kValueMax, 0.0},
      {-5, -5, 99, 99, kValueSum, 15.0},  // kept inside the grid
      {1, 0, 1, 0, kValueAtCell, 8.0},
  };
  for (const Case& c : cases) {
    m.m_nLeft = c.left, m.m_nBottom = c.bottom, m.m_nRight = c.right, m.m_nTop = c.top;
    m.m_nOperation = c.operation;
    // No case expects -1, so a result left over from the previous case cannot pass.
    m.m_dResult = -1.0;
    ASSERT_EQ(m.Evaluate(), 1) << c.operation << take_log();
    EXPECT_NEAR(m.m_dResult, c.expected, 1e-12) << c.operation << " " << c.left << "," << c.bottom;
  }
  EXPECT_EQ(m.m_nRows, 4);  // the size of the mapped layer
  EXPECT_EQ(m.m_nCols, 5);
  // One cell that fails the test: 0 and the previous result stays.
  m.m_nLeft = 4, m.m_nBottom = 3, m.m_nOperation = kValueAtCell;
  // Cell (3, 4) holds 0 and fails Var > 0. The 42 shows that a failed Evaluate leaves the result
  // field alone.
  m.m_dResult = 42.0;
  EXPECT_EQ(m.Evaluate(), 0);
  EXPECT_EQ(m.m_dResult, 42.0);

  // The map gives a variable the name of an open view. A name that no open document carries makes
  // Evaluate fail and log that name.
  m.m_inputViewMap["Var"] = "not_open_anywhere";
  EXPECT_EQ(m.Evaluate(), 0);
  EXPECT_NE(take_log().find("Cannot locate output viewname: not_open_anywhere"), std::string::npos);
}

TEST_F(ValueModelTest, ResetFillsTheRectangleAndTheModelFileText) {
  CValueModel m;
  m.m_nRows = 100;
  m.m_nCols = 80;
  // A right or top of -1 stands for the last column or row, which Reset fills in from the size: 80
  // - 1 = 79 and 100 - 1 = 99.
  m.m_nRight = -1;
  m.m_nTop = -1;
  m.Reset();
  EXPECT_EQ(m.m_nRight, 79);
  EXPECT_EQ(m.m_nTop, 99);

  m.m_nLeft = 0, m.m_nBottom = 0, m.m_nRight = 99, m.m_nTop = 99;
  m.m_nOperation = kValueSum;
  m.m_strCellExprFile = "cover.ce";
  m.m_inputViewMap = {{"Var", "cover"}};
  m.m_strModelFile = test_file("w.vm");
  ASSERT_EQ(m.WriteInfo(), 1);
  const std::string text = read_file(m.m_strModelFile);
  // The whole text is compared, so the order of the lines and the numeric operation code are part
  // of the file format.
  EXPECT_EQ(text,
            "Value Model Information\nOperation: 139\nCell Expression Filename: cover.ce\n"
            "Region Left: 0\nRegion Bottom: 0\nRegion Right: 99\nRegion Top: 99\n"
            "Num Variable-Input View Maps: 1\nVar = cover\n");
}

TEST_F(ValueModelTest, WithoutAFileTheExpressionIsOne) {
  CValueModel m;
  m.m_nRows = 3;
  m.m_nCols = 4;
  m.m_nLeft = 0, m.m_nBottom = 0, m.m_nRight = 3, m.m_nTop = 2;
  m.m_nOperation = kValueSum;
  ASSERT_EQ(m.Evaluate(), 1) << take_log();
  // With no expression file named, each cell counts as 1, so the sum over 3 rows and 4 columns is
  // 12. No layer is needed, because the size is set by hand.
  EXPECT_EQ(m.m_dResult, 12.0);
  // A file that is named but cannot be read is an error; it does not fall back to the constant 1.
  m.m_strCellExprFile = "no_such_file.ce";
  EXPECT_EQ(m.Evaluate(), 0);
  EXPECT_NE(take_log().find("Reading cell expression file"), std::string::npos);
}

}  // namespace
