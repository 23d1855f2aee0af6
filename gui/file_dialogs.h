// The file dialogs of File Open and Save As (the platform's own dialog where there is one).
#pragma once

#include <string>
#include <vector>

class QWidget;

// File Open: several existing files; an empty folder leaves the start to the dialog. The
// chosen files in the dialog's order; none when cancelled.
std::vector<std::string> chooseFilesToOpen(QWidget* parent, const std::string& startFolder,
                                           int filterIndex);

struct SaveChoice {
  std::string path;  // empty when cancelled
  int type = 1;      // the save format, 1 to 13
};
// Save As: the document's title proposed, the thirteen formats with lastType preselected. The
// dialog does not ask before replacing a file: the user picked the name among those listed.
SaveChoice chooseSaveAs(QWidget* parent, const std::string& title, int lastType);
