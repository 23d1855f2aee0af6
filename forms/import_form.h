// The two dialogs of the raster exchange: the modeless "Import Data" control panel, from which
// the user finds other instances, lists their documents and starts and stops imports into the
// active document, and the modal "Change Server Port", which makes this instance listen.
//
// ImportDataForm is the import dialog as the documents reach it (ImportDialogPort): while it
// lives it is g_pImportDlg, the replies of the scan and of the document list fill its lists,
// and the document activation retargets it. Its document may be destroyed while it stays open:
// it is then told null, and its commands do nothing until another document is activated.
//
// Threads: everything on the user-interface thread, which runs the exchange.
#pragma once

#include <list>
#include <map>
#include <string>
#include <vector>

#include "exchange/vorn_doc.h"
#include "forms/combo_model.h"
#include "forms/fields_view.h"

// Kept from one import dialog to the next in a run of the program: the server (a dialog made
// while it is empty sets it to this machine's host name), the port typed in "Port:".
extern std::string g_strImportServer;
extern int g_nImportPort;

// The port "Change Server Port" proposes: the listening socket's, or 1100 when none exists.
int server_port_default();
// A port typed into an edit: a whole number from 1 to 65535, blanks around it allowed.
bool import_read_port(const std::string& text, int* port);
// A port entry of the scan, "name (port)": the port after the last " (", closed by ")" at
// the end, 1..65535 (the name comes from the peer and may itself hold " ("). 0 when the
// entry has no such port (this instance's own entry is the name alone).
int import_entry_port(const std::string& entry);

enum ImportKind { kImportSingle = 0, kImportOnUpdate = 1, kImportModelData = 2 };

// The controls of "Import Data".
struct ImportFields {
  std::string server;          // "Server Machine:"
  std::string port;            // "Port:"
  int kind = kImportSingle;    // "Import Single Raster", "... On Update", "Import MARBO Data"
  int synchronous = 0;         // "Synchronous Update"
  int specifiedPort = 1;       // "Specified Port" (1) or "Selected Port" (0)
  int currentlyActive = 1;     // "Currently Active" (1) or "Selected" (0)
  std::vector<std::string> ports;      // the ports found, sorted as shown
  int portSel = -1;                    // -1: none
  std::vector<std::string> documents;  // the documents at the chosen port, sorted as shown
  int docSel = -1;
  bool enabled = true;  // false while the dialog has no document to work for
};

// The import window; what Read gives need not hold the lists' entries.
class ImportDataView : public FieldsView<ImportFields> {
 public:
  virtual void SetWaitCursor(bool wait) = 0;
  // The window goes; the dialog deletes itself afterwards.
  virtual void Close() = 0;
};

class ImportDataForm final : public ImportDialogPort {
 public:
  // Becomes g_pImportDlg; sets an empty g_strImportServer to the host name.
  ImportDataForm(CVornDoc* doc, ImportDataView& view);
  ~ImportDataForm() override;
  ImportDataForm(const ImportDataForm&) = delete;
  ImportDataForm& operator=(const ImportDataForm&) = delete;

  // Shows the controls (the dialog's initialisation, also its refresh).
  void OnInitDialog();
  // Takes the controls into the fields; false, after a report, when "Port:" is not a port
  // (the port used stays the last good one).
  bool ReadControls();

  // The commands.
  void OnImport();
  void OnTestServer();
  void OnPortsOnServer();
  void OnDocumentsAtPort();
  void OnSpecifiedPort();
  void OnSelectedPort();
  void OnSelchangePort();
  void OnSelchangeDocument();
  // "Cancel" and the close box: the document's requests end (its subscription, its model-data
  // import and a request whose answer has not come), the dialog is no longer g_pImportDlg,
  // and the window closes.
  void OnCancel();

  // ImportDialogPort: retargeting, and the replies of the requests.
  void SetDocument(CVornDoc* doc) override;
  void AddPortEntry(const std::string& entry) override;
  void SetDocumentList(const std::list<std::string>& names) override;
  void Refresh() override { OnInitDialog(); }

  CVornDoc* Document() const { return m_pDoc; }
  int Port() const { return m_nPort; }
  const ComboModel& PortList() const { return m_portCombo; }
  const ComboModel& DocumentList() const { return m_docCombo; }

  int m_bCurrentlyActive = 1;
  int m_bSpecifiedPort = 1;
  int m_nDocSel = 0;
  int m_nPortSel = 0;

 private:
  ImportDataView& m_view;
  CVornDoc* m_pDoc;
  std::map<std::string, std::list<std::string>> m_portDocuments;
  std::list<std::string> m_ownDocList;
  std::list<std::string>* m_pDocList = &m_ownDocList;
  int m_nPort = 1100;
  ComboModel m_portCombo{true};
  ComboModel m_docCombo{true};
};

// "Change Server Port": the port shown, Reset, and OK, which makes the instance listen on the
// port anew (even when it is unchanged) at forms_state.import.server_address.
class ServerPortForm {
 public:
  explicit ServerPortForm(CVornDoc& doc) : m_nPort(server_port_default()), m_doc(doc) {}
  std::string OnInitDialog() const;  // the text of the port edit
  std::string OnReset() const { return OnInitDialog(); }
  // False, after a message, when the port or the address is not one: the dialog stays open.
  bool Check(const std::string& port, const std::string& address) const;
  // Listens on the port at the address (empty: every interface); the address is kept for the
  // next dialog. 1 when listening, 0 after the report "Starting listening socket".
  int OnOK(const std::string& port, const std::string& address);
  int m_nPort;

 private:
  CVornDoc& m_doc;
};
