// The expression printer: writes expression trees back as text of the landscape-event
// language, a keyword per function kind with its operands in a fixed order.
//
// Numbers: a value equal to its ceiling is written as a decimal integer, any other with six
// decimals ("%f"); an integral value beyond the signed 32-bit range is written with one
// decimal ("4294967296.0"), a real that the language reads back exactly. Numbers are always
// written in the C locale.
//
// Local names are the cell expression's table (local_count names of FUNC_NAME_SIZE
// characters); a reference to a local outside the table writes an empty name. Every
// operation returns 1; the printer reports nothing and never stops early.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "expr/func.h"
#include "runtime/registry.h"

// Size of a buffer that holds the longest variable reference: a SOURCE prefix, an
// 80-character name and, in brackets, an index variable's reference with its own prefix,
// name and element.
inline constexpr size_t FUNC_VARIABLE_TEXT_SIZE = 256;

using FuncLocalNames = const char (*)[FUNC_NAME_SIZE];

// Writes the node (null allowed) at the given indentation: the indentation of the lines the
// node itself begins (block lines, list items); its first line starts where the stream is.
int func_print(const Registry* registry, FILE* out, const Func* node, int indent,
               FuncLocalNames local_names, int32_t local_count);

// Writes the text of a variable reference (code and element, with an index variable when
// index_var is not 0) as assignment targets show it.
int func_print_variable(const Registry* registry, FILE* out, int code, int element, int index_var,
                        int index_element, FuncLocalNames local_names, int32_t local_count);

// The same text, into buffer (size characters, NUL included; the text is cut to fit). Unlike
// func_print_variable it writes no index part for the first entry of a layer registered as
// several single-value entries.
int func_format_variable(const Registry* registry, char* buffer, size_t size, int code, int element,
                         int index_var, int index_element, FuncLocalNames local_names,
                         int32_t local_count);

// 1 when the node or any of its sub-expressions has a kind printed as a block that cannot
// stand inside an inline operand list; else 0 (also for null).
int func_needs_block(const Func* node);

// Writes the set bits of mask as runs from low to high ("0-1;3"); nothing for 0.
int func_print_bit_ranges(FILE* out, uint32_t mask);
