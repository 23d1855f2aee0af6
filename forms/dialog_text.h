// How the dialogs read and show the numbers typed into their edit fields.
#pragma once

#include <string>

// An edit read as an unsigned integer: surrounding blanks allowed; text that is not a number
// from 0 to INT_MAX (signs, letters, overflow) reads as 0.
int dialog_unsigned(const std::string& text);
// An edit read as a signed integer; text that is not one, or out of the int range, reads as 0.
int dialog_signed(const std::string& text);
// Strict forms for fields whose wrong entries are refused: false unless the whole text
// (blanks around it allowed) is an integer in the int range, or a finite real.
bool dialog_read_signed(const std::string& text, int* value);
bool dialog_read_real(const std::string& text, double* value);
// dialog_read_signed for the field of that label; otherwise reports
// "<label> must be a whole number: "<text>"" and gives false.
bool dialog_read_whole(const std::string& text, const char* label, int* value);
// An edit read as a real with atof's rules in the C locale: the longest leading number, 0
// when there is none.
double dialog_real(const std::string& text);
// A real truncated toward zero, saturated at the int range; NaN gives 0.
int dialog_truncate(double value);
// "%f" in the C locale.
std::string dialog_fixed(double value);
// printf's %d.
std::string dialog_int_text(int value);
