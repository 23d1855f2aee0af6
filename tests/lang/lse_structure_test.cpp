// Landscape event file structure: headers, property entries with their kind checks and option
// words, bodies, FILE: inclusion, the definitions section and literal values.
#include <gtest/gtest.h>

#include <string>

#include "lang/lse_parse_state.h"
#include "tests/lang/lse_text_fixture.h"

namespace {

using Structure = LseTextTest;

// Parses small landscape event and cell-expression texts and checks what they leave behind. Tests
// with many inputs walk a table in one loop: parse returns 1 or -1, an accepted text is judged by
// the slots, options and registry entries in event, and a refused one by the message from
// first_error. Cell-expression files leave their result in ce instead. main_constant turns a slot
// into a number: it reads coefs[0] only for a constant node with exactly one coefficient and
// otherwise gives -999, a value no case expects, so an expression that did not fold fails the
// comparison.
double main_constant(const CellExpression& ce) {
  return ce.main.kind == FUNC_CONSTANT && ce.main.coef_count == 1 ? ce.main.coefs[0] : -999.0;
}

// An entry has two shapes: one line, KEY = value, with no end word, or a block whose expression
// stands on later lines and which closes with its end word. NUMCLUSTERS closes with ENDNC and its
// agent counterpart NUMGROUPS with ENDNG, yet both fill the same slot.
TEST_F(Structure, PropertyEntriesFillTheirSlotsWithTheirOptionWords) {
  struct Case {
    const char* text;
    int slot;
    double value;
    // For the probabilities this is a sum of bits: ORDERED 1, RECOMPUTE 2, RANDOM 4, so RANDOM
    // RECOMPUTE gives 6 and RECOMPUTE ORDERED gives 3. For the counts it is 1 with replacement and
    // 0 without; with no option word NUMCLUSTERS gives 0, but NUMGROUPS and NUMAGENTS give 1.
    int options;
    // Expected to be 1 for the agent texts and for event texts that set a spread property, and 0
    // for the other event texts.
    int spread;
  };
  const Case cases[] = {
      {"LSEVENT: e\nPROBINIT RANDOM RECOMPUTE = 0.5\n", LSE_PROB_INIT, 0.5, 6, 0},
      {"LSEVENT: e\nPROBINIT RECOMPUTE ORDERED = 1\n", LSE_PROB_INIT, 1, 3, 0},
      {"LSEVENT: e\nSPREADPROB RANDOM\n= 0.25\nENDSP\n", LSE_SPREAD_PROB_INIT, 0.25, 4, 1},
      {"LSEVENT: e\nNUMCLUSTERS = 3\n", LSE_NUMBER_OF_CLUSTERS, 3, 0, 0},
      {"LSEVENT: e\nNUMCLUSTERS WITH REPLACEMENT\n= 3\nENDNC\n", LSE_NUMBER_OF_CLUSTERS, 3, 1, 0},
      {"LSAGENT: a\nNUMGROUPS\n= 2\nENDNG\n", LSE_NUMBER_OF_CLUSTERS, 2, 1, 1},
      {"LSAGENT: a\nNUMGROUPS WITHOUT REPLACEMENT = 2\n", LSE_NUMBER_OF_CLUSTERS, 2, 0, 1},
      {"LSAGENT: a\nNUMAGENTS = 7\n", LSE_NUMBER_OF_ACTIVE_CELLS, 7, 1, 1},
      {"LSEVENT: e\nRETURNTIME\n= 10\nENDIT\n", LSE_RETURN_TIME, 10, 0, 0},
      {"LSEVENT: e\nSPREADTIME ABS = 2\n", LSE_SPREAD_TIMESTEP, 2, 1, 1},
      {"LSEVENT: e\nPATCHIDENTITY\n= 4\nENDPI\n", LSE_PATCH_IDENTITY, 4, 0, 0},
      {"LSEVENT: e\nENDCLUSTER = 1\n", LSE_END_CLUSTER, 1, 0, 0},
      {"LSEVENT: e\nNUMSPREADRECIPIENTS WITH REPLACEMENT = 8\n", LSE_SPREAD_OPENINGS, 8, 1, 1},
      {"LSAGENT: a\nENDAGENT\n= 1\nENDEA\n", LSE_END_AGENT, 1, 0, 1},
      // A block body may assign the main expression with its own opener.
      {"LSEVENT: e\nINITIALSTATE\nINITIALSTATE = 1\nENDIS\n", LSE_INITIAL_STATE, 1, 0, 0},
      // A second entry replaces the first; an end marker ends the file.
      {"LSEVENT: e\nINITIALSTATE = 1\nINITIALSTATE = 2\n@\nINITIALSTATE = 3\n", LSE_INITIAL_STATE,
       2, 0, 0},
      // The WHILE form keeps its 2 until the selection modes are derived.
      {"LSEVENT: e\nNUMCLUSTERS\nNUMCLUSTERS=WHILE 1\nENDNC\n", LSE_NUMBER_OF_CLUSTERS, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A refused text ends the test here, because the slot checks below mean something only after a
    // successful parse.
    ASSERT_EQ(parse(c.text), 1) << take_log();
    EXPECT_EQ(main_constant(event.slots[c.slot]), c.value);
    EXPECT_EQ(event.options[c.slot], c.options);
    EXPECT_EQ(event.spread_flag, c.spread);
    EXPECT_EQ(take_log(), "");
  }
  // The WHILE form gives a WHILE selection mode.
  ASSERT_EQ(parse("LSEVENT: e\nPROBINIT = 0.5\nNUMCLUSTERS\nNUMCLUSTERS=WHILE 1\nENDNC\n"), 1);
  EXPECT_EQ(event.initiation_mode, LSE_SELECT_UNIFORM_WHILE);
}

// Refusals come from two levels. A wrong end word, clashing option words or a missing = break the
// grammar and give the plain parse error; a well-formed property of the wrong kind gives a message
// naming it. So NUMCLUSTERS = 1 in an agent gets the kind message, while NUMCLUSTERS=WHILE 1 in an
// agent is already a parse error.
TEST_F(Structure, EntriesOutsideTheirKindOrGrammarAreRefused) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"LSEVENT: e\nPROBINIT RANDOM ORDERED = 1\n", "parse error"},
      {"LSEVENT: e\nRETURNTIME\n= 1\nENDIS\n", "parse error"},
      {"LSEVENT: e\nPROBINIT 1\n", "parse error"},
      {"LSEVENT: e\nINITIALSTATE\nENDIS\n", "parse error"},
      {"LSAGENT: a\nNUMCLUSTERS = 1\n", "Can only specify NUM CLUSTERS for landscape events"},
      {"LSAGENT: a\nRETURNTIME = 1\n", "Can only specify RETURN TIME for landscape events"},
      {"LSEVENT: e\nNUMGROUPS = 1\n", "Can only specify NUM GROUPS for landscape agents"},
      {"LSEVENT: e\nENDAGENT = 1\n", "Can only specify END AGENT for landscape agents"},
      {"LSEVENT: e\nNUMEVENTS = 1\n", "Cannot currently specify NUM EVENTS for landscape events"},
      {"LSAGENT: a\nNUMACTIVE = 1\n",
       "Cannot currently specify NUM ACTIVE CELLS for landscape events"},
      {"LSAGENT: a\nNUMCLUSTERS=WHILE 1\n", "parse error"},
      {"LSEVENT: e\nINITIALSTATE\nRETURNTIME = 1\nENDIS\n",
       "Invalid reference to property RETURNTIME within property INITIALSTATE"},
      {"LSAGENT: a\nMOVEPROB\nIMMIGRATIONTIME = 1\nENDMP\n",
       "Invalid reference to property POPULATONTIME within property MOVEPROB"},
      {"LSEVENT: e\nINITIALSTATE\nNUMCLUSTERS=WHILE 1\nENDIS\n",
       "Invalid reference to property NUMCLUSTERS within property INITIALSTATE"},
      {"LSEVENT: e\nINITIALSTATE\n= 1\n= 2\nENDIS\n",
       "A property can only have one main expression"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse(c.text), -1);
    EXPECT_EQ(first_error(), c.message);
  }
  // A file that does not begin with a header is refused before it is read, unquoted.
  EXPECT_EQ(parse("\x01LSEVENT: e\n"), -1);
  // rfind with position 0 can match only at the start, which makes this a prefix test; the part of
  // the message after the colon is left unchecked.
  EXPECT_EQ(first_error().rfind("Not a landscape event or cell-expression file (no LSEVENT or "
                                "CELLEXPR header): ",
                                0),
            0u)
      << first_error();
}

TEST_F(Structure, IncludedAndInlineCellExpressionsFillTheSlot) {
  // The two files differ in what a header may leave out: the second starts with a blank line, has
  // no name and has no ENDCE, and is still accepted.
  write_file("incl_part.ce", "CELLEXPR: grow\n= 5\nENDCE\n");
  write_file("incl_anon.ce", "\nCELLEXPR\n= 6\n");
  struct Case {
    const char* text;
    int result;
    double value;
    const char* name;
  };
  // The end word has to follow the quoted file name on the same line: with a line end between them
  // the text is refused, and so is a name without quotes. An inline expression may drop its ENDCE
  // before ENDIS.
  const Case cases[] = {
      {"LSEVENT: e\nINITIALSTATE\nFILE: \"incl_part.ce\" ENDIS\n", 1, 5, "grow"},
      {"LSEVENT: e\nINITIALSTATE\nFILE: \"incl_anon.ce\" ENDIS\n", 1, 6, ""},
      {"LSEVENT: e\nINITIALSTATE\nCELLEXPR: inline\n= 7\nENDCE\nENDIS\n", 1, 7, "inline"},
      {"LSEVENT: e\nINITIALSTATE\nCELLEXPR: inline\n= 7\nENDIS\n", 1, 7, "inline"},
      {"LSEVENT: e\nINITIALSTATE\nFILE: \"incl_part.ce\"\nENDIS\n", -1, 0, nullptr},
      {"LSEVENT: e\nINITIALSTATE\nFILE: incl_part.ce ENDIS\n", -1, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(parse(c.text), c.result);
    // Refused rows carry no value or name, so they stop here; going on would compare the event
    // name with a null pointer.
    if (c.result < 0) {
      EXPECT_EQ(first_error(), "parse error");
      continue;
    }
    EXPECT_EQ(take_log(), "");
    EXPECT_EQ(main_constant(event.slots[LSE_INITIAL_STATE]), c.value);
    // The name of the cell expression replaces the e of the LSEVENT header, and a header without a
    // name leaves an empty one.
    EXPECT_STREQ(event.name, c.name);
  }
  // An included file may define names; a global defined after layers were used would move
  // the layers' codes and is refused.
  write_file("incl_defs.ce",
             "CELLEXPR\nDEFINITIONS\nLAYER: more\nGLOBAL VAR: g\nENDDEF\n= g + more\n");
  ASSERT_EQ(
      parse(
          "LSEVENT: e\nDEFINITIONS\nLAYER: elev\nENDDEF\nRETURNTIME\nFILE: \"incl_defs.ce\" ENDRT\n"
          "INITIALSTATE = elev\n"),
      1);
  // The included file registers g before elev is used in an expression, so the reference has to
  // carry the code that holds after g was added. As the first layer registered, elev sits at
  // firstLayerCode.
  EXPECT_EQ(event.slots[LSE_INITIAL_STATE].main.first_var, event.registry->firstLayerCode);
  EXPECT_EQ(parse("LSEVENT: e\nDEFINITIONS\nLAYER: elev\nENDDEF\nINITIALSTATE = elev\n"
                  "RETURNTIME\nFILE: \"incl_defs.ce\" ENDRT\n"),
            -1);
  EXPECT_EQ(first_error(),
            "Global variable g defined after layers were used: define it in the first definitions "
            "section");
  EXPECT_EQ(parse("LSEVENT: e\nINITIALSTATE\nFILE: \"missing.ce\" ENDIS\n"), -1);
  // A missing file logs two messages, one from opening it and one from the landscape event around
  // it, so the whole log is searched instead of its first error.
  const std::string log = take_log();
  EXPECT_NE(log.find("Cannot open definition file: missing.ce"), std::string::npos);
  EXPECT_NE(log.find("Could not open file in landscape event"), std::string::npos);
}

TEST_F(Structure, DefinitionsRegisterFromTheLastNameBack) {
  ASSERT_EQ(parse("LSEVENT: e\nDEFINITIONS\n"
                  "LAYER: a, b, c\n"
                  "SET {2} LAYER: s\n"
                  "LAYER: m[3],\n   n\n"
                  "SUBLAYER 1 : m_one\n"
                  "CLASS 4 : burnt\n"
                  "VECTOR LAYER: v[2]\n"
                  "GLOBAL VAR: g, t[2,3], w[4]\n"
                  "LOCAL GRAPH {2, 3} VAR: q\n"
                  "EVENT LIST {5} VAR: ev\n"
                  "CLUSTER VAR: cv\n"
                  "CELL VAR: x, y\n"
                  "NETICA OUTPUT VAR: out = ../data/run-1.txt\n"
                  "RAW ASPATIAL OUTPUT VAR: raw = \"C:\\runs\\a b.txt\"\n"
                  "CONSTANT: k = 2 ^ 3 ^ 2\n"
                  "ENDDEF\n"
                  "INITIALSTATE = k + burnt + m_one\n"),
            1)
      << take_log();
  EXPECT_EQ(take_log(), "");
  const Registry* reg = event.registry;
  // A list of names is registered back to front, so a, b, c gives c the lowest index. The same
  // holds for m[3], n, where the list goes on after a comma and a line end.
  EXPECT_LT(registry_find(reg, "c"), registry_find(reg, "b"));
  EXPECT_LT(registry_find(reg, "b"), registry_find(reg, "a"));
  EXPECT_LT(registry_find(reg, "n"), registry_find(reg, "m"));
  EXPECT_LT(registry_find(reg, "y"), registry_find(reg, "x"));
  EXPECT_EQ(entry("s")->containerType, REG_CONTAINER_SET);
  EXPECT_EQ(entry("s")->elementWidth, 2);
  // A layer array keeps its size negated in subIndex, so m[3] gives -3, whereas the vector v[2]
  // keeps its size in numChannels.
  EXPECT_EQ(entry("m")->subIndex, -3);
  EXPECT_EQ(entry("v")->numChannels, 2);
  // A two-dimensional global keeps the product of its bounds in numChannels and the second bound
  // in lowerBound: t[2,3] gives 6 and 3, from which the first bound follows as 6 / 3 = 2.
  EXPECT_EQ(entry("t")->numChannels, 6);
  EXPECT_EQ(entry("t")->lowerBound, 3.0);
  EXPECT_EQ(entry("w")->numChannels, 4);
  EXPECT_EQ(entry("q")->containerType, REG_CONTAINER_GRAPH);
  EXPECT_EQ(entry("q")->elementWidth, 2);
  EXPECT_EQ(entry("q")->edgeWidth, 3);
  EXPECT_EQ(entry("q")->subIndex, REG_GLOBAL_LOCAL);
  EXPECT_EQ(entry("ev")->varType, REG_VAR_EVENT);
  EXPECT_EQ(entry("ev")->containerType, REG_CONTAINER_LIST);
  EXPECT_EQ(entry("ev")->elementWidth, 5);
  EXPECT_EQ(entry("cv")->varType, REG_VAR_CLUSTER);
  EXPECT_EQ(entry("x")->varType, REG_VAR_CELL);
  const RegistryEntry* out = entry("out");
  ASSERT_NE(out, nullptr);
  // The kind of output is coded as the distance between the two bounds, 4 for NETICA and 2 for RAW
  // ASPATIAL, so the difference is tested and not either bound alone.
  EXPECT_EQ(out->lowerBound - out->upperBound, 4.0);
  EXPECT_EQ(out->ownsData, 1);
  EXPECT_STREQ(static_cast<const char*>(out->data), "../data/run-1.txt");
  EXPECT_EQ(entry("raw")->lowerBound - entry("raw")->upperBound, 2.0);
  // Backslashes in a quoted file name are kept as they stand; the doubled ones belong to the C++
  // literal only. The quotes let the name contain a blank.
  EXPECT_STREQ(static_cast<const char*>(entry("raw")->data), "C:\\runs\\a b.txt");
  // Constants, sublayers and classes are numbers: 64 + 4 + 1.
  EXPECT_EQ(main_constant(event.slots[LSE_INITIAL_STATE]), 69.0);
  // A CONSTANT is replaced by its number while the text is read and gets no registry entry, unlike
  // a GLOBAL CONSTANT.
  EXPECT_EQ(registry_find(reg, "k"), -1);
}

TEST_F(Structure, GlobalsAreCheckedAgainstTheModel) {
  struct Case {
    const char* line;
    const char* message;  // "" when the definition is accepted
  };
  // Empty brackets take their bounds from the model, so they fail for a local variable and for a
  // name the model lacks. The remainder rows fail at different stages: 0.5 becomes the integer 0
  // and is refused as a divisor, 1e10 is scanned as a name and breaks the grammar, and
  // 5000000000.0 is a real number that reaches the integer range check. The last row shows that an
  // empty definitions section is refused.
  const Case cases[] = {
      {"GLOBAL VAR: g[3]",
       "Fatal Error: array global variable re-defined as a vector: g: [3] from [3,2]"},
      {"GLOBAL VAR: g",
       "Fatal Error: single-value global variable re-defined as an array or vector: g: [6,2]"},
      {"GLOBAL VAR: g[3,2]", ""},
      {"GLOBAL VAR: g[2,3]",
       "Fatal Error: global variable re-defined with different dimensions: g: [2,3] from [3,2]"},
      {"GLOBAL VAR: g[]", ""},
      {"GLOBAL VAR: s[4]",
       "Fatal Error: global variable re-defined with different dimensions: s: [4] from [1]"},
      {"GLOBAL VAR: v", "Fatal Error: single-value global variable re-defined as a vector: v: [5]"},
      {"GLOBAL VAR: nothere[]", "Fatal Error: global variable undefined: nothere"},
      {"LOCAL VAR: g[]", "Cannot use implicit bounds for a local global variable"},
      {"GLOBAL CONSTANT: nothere", "Fatal Error: global constant undefined: nothere"},
      {"GLOBAL CONSTANT: k, nothere", "Fatal Error: global constant/macro undefined: nothere"},
      {"GLOBAL CONSTANT: v", "Error: global constant (v) is a vector: specify with brackets."},
      {"GLOBAL CONSTANT: k, v[2]", "Error: global constant (v) cannot have an index."},
      {"MACRO: v", "Error: macro (v) is an array: specify with brackets."},
      {"MACRO: nothere", "Fatal Error: macro undefined: nothere"},
      {"LAYER: a, b[]", "Error: layer constant (b) cannot have an unspecified index."},
      {"LAYER: a, b[1,2]", "Error: layer constant (b) cannot have two dimensions."},
      {"CELL VAR: a, b[2]", "Error: cell variable (b) cannot have an index."},
      {"POPULATION VAR: p", "Can only specify POPULATION variables for landscape agents"},
      {"CONSTANT: c = 1\nCONSTANT: c = 2",
       "Cannot use the same name for more than one constant, sublayer, or subclass"},
      {"LAYER: m[2]\nSUBLAYER -1 : low", "Cannot define a sublayer to have a negative value"},
      {"LAYER: m\nCLASS -1 : low", "Cannot define a feature to have a negative value"},
      {"CONSTANT: c = 7 % 0.5", "Cannot divide by 0!"},
      {"CONSTANT: c = 1e10 % 3", "parse error"},
      {"CONSTANT: c = 5000000000.0 % 3",
       "Operand of the remainder operator outside the integer range"},
      {"LAYER: a\nSUBLAYER 1 : b", "parse error"},
      {"MULTILAYER: v[2], w", "parse error"},
      {"SET {2} EVENT VAR: e", "parse error"},
      {"", "parse error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    use_map = false;
    // The model gives g 6 elements with a second dimension of 2, so messages that show its bounds
    // print 6 / 2 = 3 first, as [3,2]. The single-value message prints the stored pair instead,
    // [6,2].
    add_global("g", 6, 2, 0.0);
    add_global("s", 1, 1, 0.0);
    add_global("v", 5, 1, 0.0);
    add_global("k", 1, 1, 5.0, true);
    const std::string text = std::string("LSEVENT: e\nDEFINITIONS\n") + c.line + "\nENDDEF\n";
    const int r = parse(text);
    EXPECT_EQ(first_error(), c.message);
    // An empty expected message stands for an accepted line, so its first character decides
    // between 1 and -1.
    EXPECT_EQ(r, c.message[0] ? -1 : 1);
  }
  // A named constant defined twice keeps its first value; the parse goes on and fails.
  EXPECT_EQ(parse("LSEVENT: e\nDEFINITIONS\nCONSTANT: c = 1\nCONSTANT: c = 2\nENDDEF\n"
                  "INITIALSTATE = c\n"),
            -1);
  // The slot can still be read after the failed parse, which shows which of the two values was
  // used.
  EXPECT_EQ(main_constant(event.slots[LSE_INITIAL_STATE]), 1.0);
  // A global constant of the model is a number worth its initial value; registered as constant.
  ASSERT_EQ(parse("LSEVENT: e\nDEFINITIONS\nGLOBAL CONSTANT: k\nENDDEF\nINITIALSTATE = k * 2\n"),
            1);
  // The model still holds the k added in the loop with initial value 5, hence 5 * 2 = 10.
  EXPECT_EQ(main_constant(event.slots[LSE_INITIAL_STATE]), 10.0);
  EXPECT_EQ(entry("k")->subIndex, REG_GLOBAL_CONSTANT);
  EXPECT_EQ(entry("k")->usageFlags, REG_USAGE_READ);
}

TEST_F(Structure, WithoutAModelGlobalsTakeDefaults) {
  ASSERT_EQ(parse("LSEVENT: e\nDEFINITIONS\nGLOBAL CONSTANT: k\nGLOBAL VAR: g[]\nMACRO: f[]\n"
                  "ENDDEF\nINITIALSTATE = k\n"),
            1);
  // With no model to ask, a global constant is worth 2.
  EXPECT_EQ(main_constant(event.slots[LSE_INITIAL_STATE]), 2.0);
  // Empty brackets then stand for 2 by 2: 4 elements with a second bound of 2.
  EXPECT_EQ(entry("g")->numChannels, 4);
  EXPECT_EQ(entry("g")->lowerBound, 2.0);
  EXPECT_EQ(entry("f")->containerType, REG_CONTAINER_FUNCTION);
  EXPECT_EQ(entry("f")->subIndex, REG_GLOBAL_CONSTANT);
}

TEST_F(Structure, RegistrationFailuresAndRegistrationOff) {
  // The registry's own refusal (a name registered twice) fails the parse.
  EXPECT_EQ(parse("LSEVENT: e\nDEFINITIONS\nLAYER: a, a\nENDDEF\n"), -1);
  EXPECT_NE(take_log().find("(in module REG)"), std::string::npos);

  // Read into the caller's registry, definitions register nothing and change no entry.
  Registry* mine = registry_create(5, 5, 0, 0, 0, 0, 0, 0, 0);
  ASSERT_EQ(registry_register_variable(&mine, "k", REG_VAR_ASPATIAL, 0, 1, 1, 0, 0), 1);
  ASSERT_EQ(registry_register_variable(&mine, "o", REG_VAR_OUTPUT, 0, 1, 1, 0, 0), 1);
  write_file(unique("mine.ce"),
             "CELLEXPR\nDEFINITIONS\nGLOBAL CONSTANT: k\nLOCAL VAR: q\n"
             "OUTPUT VAR: o = out.txt\nENDDEF\n= k\n");
  // Registration takes the address of the pointer and so can replace the registry; ce receives it
  // only after both variables are in.
  ce.registry = mine;
  ASSERT_EQ(parse_cell_expression_file(unique("mine.ce").c_str(), &ce, 5, 5, 1, nullptr, 1), 1);
  // The file also declares q, which the registry does not hold, and the count stays at the two
  // entries registered above.
  EXPECT_EQ(ce.registry->numDefinedVars, 2);
  // The entry stays a variable although the file declares k as a constant, and o below gets no
  // file name although the file gives one. The expression still reads k as the default constant 2.
  EXPECT_EQ(ce.registry->entries[registry_find(ce.registry, "k")].subIndex, REG_GLOBAL_VARIABLE);
  EXPECT_EQ(ce.registry->entries[registry_find(ce.registry, "o")].data, nullptr);
  EXPECT_EQ(main_constant(ce), 2.0);
  EXPECT_EQ(take_log(), "");
}

// Sizes a file gives are checked against their limits before anything is registered.
TEST_F(Structure, SizesPastTheirLimitsAreRefused) {
  struct Case {
    const char* line;
    const char* message;
  };
  // For two bounds the product is checked: 5000 * 5000 = 25000000 exceeds 16777216. A negative
  // product is refused with the same message. For a graph the second width is checked as well as
  // the first.
  const Case cases[] = {
      {"LAYER: m[25448029]", "Layer m too large: 25448029 layers (at most 65536)"},
      {"VECTOR LAYER: v[70000]", "Vector layer v too large: 70000 channels (at most 65536)"},
      {"GLOBAL VAR: g[16777217]",
       "Global variable g too large: 16777217 elements (at most 16777216)"},
      {"GLOBAL VAR: t[5000, 5000]",
       "Global variable t too large: 25000000 elements (at most 16777216)"},
      {"GLOBAL VAR: t[-5000, 5000]",
       "Global variable t too large: -25000000 elements (at most 16777216)"},
      {"CELL LIST{40000} VAR: path", "Element width too large: 40000 (at most 4096)"},
      {"EVENT GRAPH{2, 1000000000} VAR: net", "Element width too large: 1000000000 (at most 4096)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_ce(std::string("CELLEXPR: c\nDEFINITIONS\n") + c.line + "\nENDDEF\n= 1\n"), -1)
        << c.line;
    EXPECT_EQ(first_error(), c.message) << c.line;
  }
  // The limits themselves are allowed: 65536 layers, and 4096 * 4096 = 16777216 elements, which is
  // 1 << 24.
  ASSERT_EQ(parse_ce("CELLEXPR: c\nDEFINITIONS\nLAYER: m[65536]\nGLOBAL VAR: g[4096, 4096]\n"
                     "ENDDEF\n= 1\n"),
            1);
  EXPECT_EQ(ce.registry->numLayers, 65536);
  EXPECT_EQ(ce.registry->entries[registry_find(ce.registry, "g")].numChannels, 1 << 24);
  EXPECT_EQ(take_log(), "");
}

TEST_F(Structure, AliasTableHoldsAtMostItsLimit) {
  std::string text = "LSEVENT: e\nDEFINITIONS\n";
  // Constants fill the table up to one less than LSE_ALIAS_SLOTS. The text is left without ENDDEF
  // so that the second parse can add one more constant to the same section.
  for (int i = 0; i < LSE_ALIAS_SLOTS - 1; ++i)
    text += "CONSTANT: c" + std::to_string(i) + " = 1\n";
  ASSERT_EQ(parse(text + "ENDDEF\n"), 1);
  EXPECT_EQ(parse(text + "CONSTANT: one_more = 1\nENDDEF\n"), -1);
  EXPECT_EQ(first_error(), "Too many constants, sublayers and/or subclasses");
}

TEST_F(Structure, ConstantExpressionsFoldAsTheyAreRead) {
  struct Case {
    const char* text;
    double value;
  };
  // Powers group from the left and bind after the sign: 2 ^ 3 ^ 2 is 8 ^ 2 = 64 and -2 ^ 2 is 4.
  // The remainder ranks with the product, so 2 * 3 % 4 is 6 % 4 = 2 and not 2 * 3 = 6. It drops
  // fractions first, 7.9 % 3 being 7 % 3 = 1, and takes the sign of the left operand. The grid has
  // 10 rows and 20 columns, hence 200 cells, an inverse of 0.005 and a difference of -10.
  const Case cases[] = {
      {"2 ^ 3 ^ 2", 64},
      {"-2 ^ 2", 4},
      {"2 ^ 3 * 2", 16},
      {"1 - 2 - 3", -4},
      {"1 + 2 * 3", 7},
      {"8 / 2 / 2", 2},
      {"2 * 3 % 4", 2},
      {"7 % -3", 1},
      {"-7 % 3", -1},
      {"7.9 % 3", 1},
      {"NUMCELLS", 200},
      {"INVERSE NUMCELLS", 0.005},
      {"NUMROWS - NUMCOLS", -10},
      {"TRUE + FALSE", 1},
      {"(1 + 2) * -3", -9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(parse(std::string("LSEVENT: e\nDEFINITIONS\nCONSTANT: c = ") + c.text +
                    "\nENDDEF\nINITIALSTATE = c\n"),
              1);
    EXPECT_DOUBLE_EQ(main_constant(event.slots[LSE_INITIAL_STATE]), c.value);
  }
}

// Both ends of a range are included, so 0 to 3 gives 1 + 2 + 4 + 8 = 15. A reversed range, or one
// with an end outside 0 to 31, gives an empty mask and is not clipped: 2 to 32 yields 0, not bits
// 2 to 31.
TEST(LseMasks, RangesAndBits) {
  EXPECT_EQ(lse_mask_range(0, 3), 15u);
  EXPECT_EQ(lse_mask_bit(3) | lse_mask_bit(40), 8u);
  EXPECT_EQ(lse_mask_range(5, 2), 0u);
  // The full range needs care in the mask code, since shifting a 32-bit value by 32 is undefined
  // in C++.
  EXPECT_EQ(lse_mask_range(0, 31), 0xFFFFFFFFu);
  EXPECT_EQ(lse_mask_range(-1, 3), 0u);
  EXPECT_EQ(lse_mask_range(2, 32), 0u);
  EXPECT_EQ(lse_mask_bit(1) | lse_mask_bit(1), 2u);
  // Cutting -0.5 to an integer would give 0 and set the lowest bit, so the sign has to be tested
  // on the real value.
  EXPECT_EQ(lse_mask_bit(-0.5), 0u);
}

TEST_F(Structure, CellExpressionFileWithDefinitions) {
  // ENDCE is the last text of the file with no line end after it, and the end of the file serves
  // in its place. The layer elev is registered although the expression does not use it.
  ASSERT_EQ(parse_ce("CELLEXPR: f\nDEFINITIONS\nLAYER: elev\nCONSTANT: half = 0.5\nENDDEF\n"
                     "= half * 4\nENDCE"),
            1);
  EXPECT_EQ(main_constant(ce), 2.0);
  EXPECT_GE(registry_find(ce.registry, "elev"), 0);
  EXPECT_EQ(take_log(), "");
}

}  // namespace
