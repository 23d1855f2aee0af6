// The token value of the landscape-event scanner and the fixed sizes around it.
#pragma once

#include <cstdint>

// Longest name, alias-name or other-character text a token carries (without the NUL).
inline constexpr int LSE_TOKEN_TEXT_MAX = 199;
// Longest text between the quotes of a string token.
inline constexpr int LSE_STRING_TEXT_MAX = 198;
// Size of the input history and of the text before an error (without the NUL).
inline constexpr int LSE_HISTORY_MAX = 101;
inline constexpr int LSE_ERROR_TEXT_MAX = 200;

// One 200-byte value: an integer (integer and sign tokens), a double (real tokens) or a text
// (names, alias names, strings, other characters). The parser copies it onto its value stack.
struct LseTokenValue {
  union {
    int32_t integer;
    double real;
    char text[LSE_TOKEN_TEXT_MAX + 1];
  };
};
