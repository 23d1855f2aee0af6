// Precompiled into the widget tests in a build with MARBO_PCH=ON.
#pragma once

#include <QTest>
