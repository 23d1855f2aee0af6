/*
 * Runs the import panel and the server port dialog. The panel's commands, Cancel aside, go through
 * ReadControls, which copies the controls into the members and picks the port and document list in
 * force; then they call the document or redraw with OnInitDialog. Replies arrive through
 * AddPortEntry and SetDocumentList and show at the next OnInitDialog. m_pDocList points at
 * m_ownDocList or into m_portDocuments, so clearing that map requires resetting the pointer. The
 * server name and typed port are globals that outlast a dialog.
 */
#include "forms/import_form.h"

#include <arpa/inet.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdlib>

#include "forms/forms_state.h"
#include "runtime/error_report.h"

std::string g_strImportServer;
int g_nImportPort = 1100;

namespace {

std::string host_name() {
  char name[HOST_NAME_MAX + 1] = {};
  // One byte less than the buffer is offered, so the last byte stays zero and the name is
  // terminated even when it was cut.
  if (::gethostname(name, sizeof name - 1) != 0) return std::string();
  return name;
}

const char kBadPort[] = "Invalid port: enter a whole number from 1 to 65535";

}  // namespace

int server_port_default() { return g_pListeningSocket ? g_pListeningSocket->GetPort() : 1100; }

bool import_read_port(const std::string& text, int* port) {
  size_t a = 0, b = text.size();
  while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
  // With at most five digits, value cannot pass 99999 and so cannot overflow. "00080" is read as
  // 80, while "000080" is refused for its length.
  if (a == b || b - a > 5) return false;
  int value = 0;
  for (size_t i = a; i < b; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    value = value * 10 + (text[i] - '0');
  }
  if (value < 1 || value > 65535) return false;
  *port = value;
  return true;
}

int import_entry_port(const std::string& entry) {
  const size_t open = entry.rfind(" (");
  // For "raster (1100)", open is 6 and the size 13, so the four characters from index 8 are read:
  // 1100. The size test keeps the substring length from wrapping below zero.
  if (open == std::string::npos || entry.size() < open + 3 || entry.back() != ')') return 0;
  int port = 0;
  return import_read_port(entry.substr(open + 2, entry.size() - open - 3), &port) ? port : 0;
}

// ---- Import Data ----

ImportDataForm::ImportDataForm(CVornDoc* doc, ImportDataView& view) : m_view(view), m_pDoc(doc) {
  if (g_strImportServer.empty()) g_strImportServer = host_name();
  g_pImportDlg = this;
}

ImportDataForm::~ImportDataForm() {
  // A newer dialog may have taken over g_pImportDlg; its pointer must survive the end of this one.
  if (g_pImportDlg == this) g_pImportDlg = nullptr;
}

void ImportDataForm::OnInitDialog() {
  ImportFields f;
  f.server = g_strImportServer;
  f.port = std::to_string(g_nImportPort);
  if (m_pDoc) {
    // If both flags are set, import on update wins, the same order OnImport tests them in.
    f.kind = m_pDoc->m_bImportOnUpdate    ? kImportOnUpdate
             : m_pDoc->m_bImportModelData ? kImportModelData
                                          : kImportSingle;
    f.synchronous = m_pDoc->m_bSynchronous ? 1 : 0;
  }
  m_portCombo.Clear();
  for (const auto& entry : m_portDocuments) m_portCombo.Add(entry.first);
  // The index may come from a longer list shown earlier, so it is applied only if it fits the
  // refilled one.
  if (m_nPortSel >= 0 && m_nPortSel < static_cast<int>(m_portCombo.entries.size()))
    m_portCombo.selected = m_nPortSel;
  m_docCombo.Clear();
  for (const std::string& name : *m_pDocList) m_docCombo.Add(name);
  if (m_nDocSel >= 0 && m_nDocSel < static_cast<int>(m_docCombo.entries.size()))
    m_docCombo.selected = m_nDocSel;
  f.ports = m_portCombo.entries;
  f.portSel = m_portCombo.selected;
  f.documents = m_docCombo.entries;
  f.docSel = m_docCombo.selected;
  f.currentlyActive = m_bCurrentlyActive;
  f.specifiedPort = m_bSpecifiedPort;
  f.enabled = m_pDoc != nullptr;
  m_view.Show(f);
}

bool ImportDataForm::ReadControls() {
  const ImportFields f = m_view.Read();
  g_strImportServer = f.server;
  int typed = 0;
  const bool portOk = import_read_port(f.port, &typed);
  if (portOk) {
    g_nImportPort = typed;
  } else {
    // A bad port does not end the reading: the radio and list handlers ignore the result and
    // redraw from the members, so the other controls must still be taken.
    report_error(kBadPort, nullptr);
  }
  if (m_pDoc) {
    m_pDoc->m_bImportOnUpdate = f.kind == kImportOnUpdate;
    m_pDoc->m_bImportModelData = f.kind == kImportModelData;
    m_pDoc->m_bSynchronous = f.synchronous ? 1 : 0;
  }
  m_bCurrentlyActive = f.currentlyActive ? 1 : 0;
  const int docs = static_cast<int>(m_docCombo.entries.size());
  const int ports = static_cast<int>(m_portCombo.entries.size());
  // The view's index need not fit the entries last shown; anything outside them becomes -1, no
  // selection.
  m_nDocSel = f.docSel >= 0 && f.docSel < docs ? f.docSel : -1;
  m_nPortSel = f.portSel >= 0 && f.portSel < ports ? f.portSel : -1;
  m_docCombo.selected = m_nDocSel;
  m_portCombo.selected = m_nPortSel;
  // The typed port and the own list are the fallback. A scan entry replaces both together, and
  // only when it carries a port; this instance's own entry, a bare name, keeps the fallback.
  m_nPort = g_nImportPort;
  m_pDocList = &m_ownDocList;
  if (!m_bSpecifiedPort && m_nPortSel >= 0) {
    const std::string& entry = m_portCombo.entries[static_cast<size_t>(m_nPortSel)];
    const int port = import_entry_port(entry);
    auto found = m_portDocuments.find(entry);
    if (port > 0 && found != m_portDocuments.end()) {
      m_nPort = port;
      m_pDocList = &found->second;
    }
  }
  return portOk;
}

void ImportDataForm::OnImport() {
  // Without a document the controls are not read, so no port error is reported either.
  if (!m_pDoc || !ReadControls()) return;
  std::string name;
  if (!m_bCurrentlyActive && m_nDocSel >= 0) name = m_docCombo.SelectedText();
  if (m_pDoc->m_bImportOnUpdate) {
    m_pDoc->ImportOnUpdate(g_strImportServer, m_nPort, name);
  } else if (m_pDoc->m_bImportModelData) {
    m_pDoc->ImportModelData(g_strImportServer, m_nPort, name);
  } else {
    m_pDoc->ImportSingle(g_strImportServer, m_nPort, name);
  }
}

void ImportDataForm::OnTestServer() {
  if (!m_pDoc || !ReadControls()) return;
  m_pDoc->Ping(g_strImportServer, m_nPort);
}

void ImportDataForm::OnPortsOnServer() {
  if (!m_pDoc || !ReadControls()) return;
  m_bSpecifiedPort = 0;
  m_view.SetWaitCursor(true);
  m_portDocuments.clear();
  m_pDocList = &m_ownDocList;  // it may have been one of the lists just deleted
  // Preselects the first entry of the new scan; OnInitDialog ignores the index if the list stays
  // empty.
  m_nPortSel = 0;
  m_pDoc->ScanPorts(g_strImportServer, forms_state.import.scan_base);
  m_view.SetWaitCursor(false);
  OnInitDialog();  // the radios show the selected port even when no server answered
}

void ImportDataForm::OnDocumentsAtPort() {
  if (!m_pDoc || !ReadControls()) return;
  m_bCurrentlyActive = 0;
  // Emptied before the request, so names from an earlier answer do not linger if no new one comes.
  // SetDocumentList writes to this same list, the one ReadControls just chose.
  m_pDocList->clear();
  m_nDocSel = 0;
  m_pDoc->ListDocuments(g_strImportServer, m_nPort);
  OnInitDialog();
}

void ImportDataForm::OnSpecifiedPort() {
  // Set before ReadControls, which decides by this member and not by the specifiedPort field of
  // the view.
  m_bSpecifiedPort = 1;
  ReadControls();
  OnInitDialog();
}

void ImportDataForm::OnSelectedPort() {
  m_bSpecifiedPort = 0;
  ReadControls();
  OnInitDialog();
}

void ImportDataForm::OnSelchangePort() {
  const int before = m_nPortSel;
  m_bSpecifiedPort = 0;
  ReadControls();
  // The document index belonged to the previous port's list, so a new port starts at the first
  // entry.
  if (m_nPortSel != before) m_nDocSel = 0;
  OnInitDialog();
}

void ImportDataForm::OnSelchangeDocument() {
  ReadControls();
  // Must follow ReadControls, which overwrites this flag with the radio's state; picking a
  // document implies "Selected".
  m_bCurrentlyActive = 0;
  OnInitDialog();
}

void ImportDataForm::OnCancel() {
  if (m_pDoc) {
    // Every request of the document ends, one whose answer is still arriving included.
    m_pDoc->EndRequests();
    m_pDoc->m_bImportOnUpdate = 0;
    m_pDoc->m_bImportModelData = 0;
  }
  if (g_pImportDlg == this) g_pImportDlg = nullptr;
  m_view.Close();
}

void ImportDataForm::SetDocument(CVornDoc* doc) {
  m_pDoc = doc;
  OnInitDialog();
}

void ImportDataForm::AddPortEntry(const std::string& entry) {
  m_portDocuments[entry].clear();  // in place: m_pDocList may point at it
}

void ImportDataForm::SetDocumentList(const std::list<std::string>& names) {
  *m_pDocList = names;
}

// ---- Change Server Port ----

std::string ServerPortForm::OnInitDialog() const { return std::to_string(m_nPort); }

bool ServerPortForm::Check(const std::string& port, const std::string& address) const {
  int value = 0;
  if (!import_read_port(port, &value)) {
    report_error(kBadPort, nullptr);
    return false;
  }
  // Only receives the parsed address, which is then dropped; the text itself is what gets stored
  // and passed on.
  in_addr a{};
  if (!address.empty() && ::inet_pton(AF_INET, address.c_str(), &a) != 1) {
    report_error(("Invalid listening address: " + address +
                  " (an IPv4 address such as 127.0.0.1, or empty for every interface)")
                     .c_str(),
                 nullptr);
    return false;
  }
  return true;
}

int ServerPortForm::OnOK(const std::string& port, const std::string& address) {
  if (!Check(port, address)) return 0;
  // Cannot fail here, since Check has just accepted the same text.
  import_read_port(port, &m_nPort);
  // Stored before listening starts, so the next dialog proposes this address even if the socket
  // could not be opened.
  forms_state.import.server_address = address;
  m_doc.StartListening(m_nPort, address.empty() ? nullptr : address.c_str());
  return g_pListeningSocket ? 1 : 0;
}
