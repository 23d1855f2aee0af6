// Constants of expression evaluation.
#pragma once

// The angle constant of evaluation (slightly larger than the double nearest pi); angles in
// expressions are in degrees and turn into radians as a * MARBO_PI / 180.
inline constexpr double MARBO_PI = 3.1415926535898;

// Stand-in for a zero argument where a kind would otherwise divide by zero or take the
// logarithm of zero.
inline constexpr double MARBO_TINY = 1.2e-07;
