// Precompiled into every test program of a build with MARBO_PCH=ON: the standard headers and
// the test framework.
#pragma once

#include "std.h"

#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
