// The token value of the model-file scanner and the fixed sizes around it.
#pragma once

#include <cstdint>

// Longest name, string or other-character text a token carries (without the NUL).
inline constexpr int MODEL_TOKEN_TEXT_MAX = 199;
// Input history (the last 100 characters) and the text before an error.
inline constexpr int MODEL_HISTORY_MAX = 100;
inline constexpr int MODEL_ERROR_TEXT_MAX = 200;

// One 200-byte value: an integer (integer and sign tokens), a double (real tokens) or a text
// (names, strings, other characters). Grammar values use the same record: a double for
// expressions, two integers for pairs.
struct ModelTokenValue {
  union {
    int32_t integer;
    double real;
    int32_t pair[2];
    char text[MODEL_TOKEN_TEXT_MAX + 1];
  };
};
