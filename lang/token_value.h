// The token value of the landscape-event and model-file scanners, and the fixed sizes around
// them.
#pragma once

#include <cstdint>

// Longest name, alias-name, string or other-character text a token carries (without the NUL).
inline constexpr int TOKEN_TEXT_MAX = 199;

// One 200-byte value: an integer (integer and sign tokens), a double (real tokens) or a text
// (names, alias names, strings, other characters). The parsers copy it onto their value
// stacks; the model-file grammar keeps its values in the same record: a double for
// expressions, two integers for pairs.
struct TokenValue {
  union {
    int32_t integer;
    double real;
    int32_t pair[2];
    char text[TOKEN_TEXT_MAX + 1];
  };
};

// The landscape-event scanner: longest text between the quotes of a string token; size of the
// input history and of the text before an error (without the NUL).
using LseTokenValue = TokenValue;
inline constexpr int LSE_TOKEN_TEXT_MAX = TOKEN_TEXT_MAX;
inline constexpr int LSE_STRING_TEXT_MAX = 198;
inline constexpr int LSE_HISTORY_MAX = 101;
inline constexpr int LSE_ERROR_TEXT_MAX = 200;

// The model-file scanner: input history (the last 100 characters) and the text before an
// error.
using ModelTokenValue = TokenValue;
inline constexpr int MODEL_TOKEN_TEXT_MAX = TOKEN_TEXT_MAX;
inline constexpr int MODEL_HISTORY_MAX = 100;
inline constexpr int MODEL_ERROR_TEXT_MAX = 200;
