// The model report: every layer and global of the set-up model by category, with the events
// and macros that write or read it, as readable text and as tab-separated rows.
#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/marbo_model.h"
#include "engine/marbo_util.h"
#include "raster/global_var.h"
#include "runtime/error_report.h"

namespace {

// The last component of a path: after the last '\' or '/', else after the last ':'.
std::string listed_name(const std::string& path) {
  // "C:\ev\fire.lse" and "C:fire.lse" both give "fire.lse"; a name without any separator is
  // returned whole.
  size_t cut = path.find_last_of("\\/");
  if (cut == std::string::npos) cut = path.rfind(':');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// Use flags of the registry's entry of that name: -1 when it has none.
int use_flags(const Registry* reg, const std::string& name) {
  if (!reg) return -1;
  const int index = registry_find(reg, name.c_str());
  // Entries found beyond numDefinedVars are treated as absent too, so callers need only test for a
  // negative result.
  if (index < 0 || index >= reg->numDefinedVars) return -1;
  return reg->entries[index].usageFlags;
}

// Borrows the two open streams; WriteModelReport opens and closes them.
struct Report {
  FILE* text;
  FILE* rows;

  // A usage line and its row: 1 when a line was written, 0 for the row alone (a macro with
  // flags 0), -1 for flags above 3 (nothing written). Lines of layers end with "\n"; those of
  // globals are completed by the caller.
  int usage(const char* what, const std::string& owner, int flags, const std::string& key,
            bool layer) {
    // Both tables are indexed by the flags: 1 is left-hand side, 2 right-hand side, 3 both. The
    // row formats all take the same two strings, so a single fprintf serves each case.
    static const char* const kSuffix[] = {"", " LHS", " RHS", " LHS/RHS"};
    static const char* const kRow[] = {"%s\t%s\n", "%s\t%s\tLHS\t1\n", "%s\t%s\tRHS\t2\n",
                                       "%s\t%s\tBoth\t3\n"};
    if (flags < 0 || flags > 3) return -1;
    // An event that names a variable without using it still gets a text line; a macro in that
    // position gets only the row.
    const bool line = !(what[0] == 'M' && flags == 0);
    if (line)
      std::fprintf(text, "\t\t%s: %s%s%s", what, owner.c_str(), kSuffix[flags], layer ? "\n" : "");
    std::fprintf(rows, kRow[flags], key.c_str(), owner.c_str());
    return line ? 1 : 0;
  }
};

// The heading is printed before the first member of a category; row is the format that turns a
// name into the first two columns of a row.
struct LayerPass {
  const char* heading;
  const char* row;
};

}  // namespace

void CMarboModel::WriteModelReport() {
  FILE* text = std::fopen("marboModelReport.txt", "w");
  if (!text) {
    report_error("Cannot open report file: marboModelReport.txt", nullptr);
    return;
  }
  FILE* rows = std::fopen("marboModelReport2.txt", "w");
  if (!rows) {
    report_error("Cannot open report file: marboModelReport2.txt", nullptr);
    // The first file is already open at this point and must be closed before giving up.
    std::fclose(text);
    return;
  }
  Report r{text, rows};
  std::fputs("MARBO Model Report\n\n", text);
  std::fputs("VarType\tVarName\tLSEvent\tUsage\tUseCode\n", rows);

  auto initial_of = [this](const std::string& variable) {
    auto in = m_inputViewMap.find(variable);
    return in == m_inputViewMap.end() ? std::string(kUnassignedView) : in->second;
  };
  auto accumulated = [this](const std::string& variable) {
    return std::find(m_accumulateList.begin(), m_accumulateList.end(), variable) !=
           m_accumulateList.end();
  };

  bool static_heading = false;
  for (const auto& [variable, view] : m_inputViewMap) {
    // Takes only inputs with no entry at all in the output map. Those whose entry is merely
    // unassigned come up in pass 0 below, which also lists the events and macros using them.
    if (!marbo_assigned(view) || m_outputViewMap.count(variable)) continue;
    if (!static_heading) std::fputs("Static Layers\n\n", text);
    static_heading = true;
    std::fprintf(text, "\t%s\tInputView: %s\n\n", variable.c_str(), view.c_str());
    std::fprintf(rows, "StaticLayer\t%s\t%s\n", variable.c_str(), view.c_str());
  }

  static const LayerPass kLayerPasses[] = {
      {"Static Layers\n\n", "StaticLayer\t%s"},
      {"\n\nDynamic Layers (initial state: zero)\n\n", "DynamicLayer\t%s"},
      {"\n\nDynamic Layers\n\n", "DynamicLayer\t%s"},
      {"\n\nInternal Layers (unique for each LSEvent)\n\n", "InternalLayer\t%s"},
      {"\n\nAccumulator Layers (initial state: zero)\n\n", "AccumulatorLayer\t%s"},
      {"\n\nAccumulator Layers\n\n", "AccumulatorLayer\t%s"},
      {"\n\nCumulative Layers\n\n", "CumulativeLayer\t%s"},
  };
  // One walk over the output map per category groups the text under headings while keeping map
  // order within each group. The pass number is both the category and the index into kLayerPasses,
  // so their order must agree.
  for (int pass = 0; pass < 7; ++pass) {
    // Pass 0 continues the static list begun above, so its heading is not printed again if that
    // list had members.
    bool heading = pass == 0 && static_heading;
    for (const auto& [variable, out] : m_outputViewMap) {
      const std::string in = initial_of(variable);
      const bool o = marbo_assigned(out), i = marbo_assigned(in);
      const bool acc = accumulated(variable);
      int category;
      // No output view means static with an input (0) or internal without (3). The same view on
      // both sides is cumulative (6), tested before the accumulate list. The rest split by initial
      // state and accumulation: an output with no initial state is 4 if accumulated, else 1.
      if (!o) category = i ? 0 : 3;
      else if (i && in == out) category = 6;
      else if (!i) category = acc ? 4 : 1;
      else category = acc ? 5 : 2;
      if (category != pass) continue;
      if (!heading) std::fputs(kLayerPasses[pass].heading, text);
      heading = true;
      switch (pass) {
        case 0: std::fprintf(text, "\t%s\tInputView: %s\n", variable.c_str(), in.c_str()); break;
        case 3: std::fprintf(text, "\t%s\n", variable.c_str()); break;
        case 6:
          std::fprintf(text, "\t%s\tCumulative\tInputOutputView: %s\n", variable.c_str(),
                       out.c_str());
          break;
        case 2:
        case 5:
          std::fprintf(text, "\t%s\tOutputView: %s\tInitialStateView: %s\n", variable.c_str(),
                       out.c_str(), in.c_str());
          break;
        default: std::fprintf(text, "\t%s\tOutputView: %s\n", variable.c_str(), out.c_str());
      }
      char key[256];
      // Built once per variable and used to start each of its rows, for example "DynamicLayer", a
      // tab and "fuel".
      std::snprintf(key, sizeof key, kLayerPasses[pass].row, variable.c_str());
      // Names starting with $ are listed in the text only: no usage lines and no rows.
      if (!variable.empty() && variable[0] == '$') continue;
      bool used = false;
      for (const auto& [file, event] : m_events) {
        const int flags = use_flags(event->registry, variable);
        if (flags < 0) continue;
        used = true;
        r.usage("LSEvent", listed_name(file), flags, key, true);
      }
      for (const auto& [file, ce] : m_macros) {
        const int flags = use_flags(ce->registry, variable);
        if (flags < 0) continue;
        used = true;
        r.usage("Macro", listed_name(file), flags, key, true);
      }
      std::fputs("\n", text);
      // A variable that no event or macro knows still gets one row, holding just its type and
      // name.
      if (!used) std::fprintf(rows, "%s\n", key);
    }
  }

  static const LayerPass kGlobalPasses[] = {
      {"\n\nGlobal Variables\n\n", "GlobalVar\t%s"},
      {"\n\nImplicit Global Variables (no initial state; shared between events)\n\n",
       "ImplicitGlobalVar\t%s"},
      {"\n\nLocal Global Variables (no initial state; unique for each event)\n\n",
       "LocalGlobalVar\t%s"},
      {"\n\nGlobal Accumulators\n\n", "GlobalAccumulator\t%s"},
      {"\n\nGlobal Output Variables\n\n", "OutputVar\t%s"},
      {"\n\nGlobal Constants\n\n", "GlobalConstant\t%s"},
  };
  // Same scheme as for the layers: the category numbers chosen below must match the order of
  // kGlobalPasses.
  for (int pass = 0; pass < 6; ++pass) {
    bool heading = false;
    for (const auto& [key, global] : m_globals) {
      if (key == "_gTMP") continue;
      std::string name;
      int ordinal = 0;
      marbo_split_key(key, *global, &name, &ordinal);
      int category;
      switch (global->GetKind()) {
        case GLOBAL_VAR_GLOBAL: category = 0; break;
        // A local global whose key differs from its plain name belongs to one event (2); if the
        // two are equal it is shared between events (1).
        case GLOBAL_VAR_LOCAL: category = name != key ? 2 : 1; break;
        case GLOBAL_VAR_ACCUMULATOR: category = 3; break;
        case GLOBAL_VAR_OUTPUT: category = 4; break;
        default: category = 5;
      }
      if (category != pass) continue;
      if (!heading) std::fputs(kGlobalPasses[pass].heading, text);
      heading = true;
      std::fprintf(text, "\t%s\n", name.c_str());
      char row[256];
      std::snprintf(row, sizeof row, kGlobalPasses[pass].row, name.c_str());
      const bool constant = global->IsConstant();
      // Finishes the line that usage left open, so every branch ends in a newline. An error is
      // noted when the model and the registry disagree on whether the name is constant, or when a
      // macro holds a non-constant global as local.
      auto check = [&](const Registry* reg, bool macro) {
        const bool marked = registry_is_constant(reg, name.c_str()) == 1;
        if (!constant && marked) std::fputs("\tConstant **MODEL ERROR**\n", text);
        else if (constant && !marked) std::fputs("\tVariable **MODEL ERROR**\n", text);
        else if (macro && !constant && registry_is_local(reg, name.c_str()) == 1)
          std::fputs("\tLocal Variable **MODEL ERROR**\n", text);
        else std::fputs("\n", text);
      };
      bool used = false;
      int walk = 0;
      for (const auto& [file, event] : m_events) {
        // Counted before any test so that walk remains the event's position, from 1, in m_events.
        // In pass 2 only the event at the key's ordinal is listed: ordinal 2 picks the second
        // event.
        ++walk;
        if (pass == 2 && walk != ordinal) continue;
        const int flags = use_flags(event->registry, name);
        if (flags < 0) continue;
        used = true;
        // check runs only after a text line was really started; for a row alone there is nothing
        // to complete.
        if (r.usage("LSEvent", listed_name(file), flags, row, false) == 1)
          check(event->registry, false);
      }
      for (const auto& [file, ce] : m_macros) {
        const int flags = use_flags(ce->registry, name);
        if (flags < 0) continue;
        used = true;
        // Macros are not filtered by ordinal. One with flags 0 writes just its row, so it gets no
        // consistency check.
        if (r.usage("Macro", listed_name(file), flags, row, false) == 1) check(ce->registry, true);
      }
      std::fputs("\n", text);
      if (!used) std::fprintf(rows, "%s\n", row);
    }
  }
  std::fclose(text);
  std::fclose(rows);
}
