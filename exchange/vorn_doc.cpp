#include "exchange/vorn_doc.h"

#include <algorithm>

#include "exchange/poll_reactor.h"

std::atomic<ViewSink*> g_pViewSink{nullptr};
std::atomic<int> g_nModelDataImporters{0};
int g_nVornDocs = 0;
std::string g_strAppName;
std::atomic<int> g_nPendingImageSends{0};
ImportDialogPort* g_pImportDlg = nullptr;
std::function<void(const std::string&)> CDocument::s_addToRecentFiles;

namespace {

PollReactor g_ownReactor;
Reactor* g_reactor = &g_ownReactor;
// Made on first use on the reactor then set; destroyed before that reactor.
std::unique_ptr<CVornExchange> g_modelData;

std::string file_part(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? path : path.substr(sep + 1);
}

}  // namespace

Reactor& vorn_reactor() { return *g_reactor; }

void vorn_set_reactor(Reactor* reactor) {
  g_modelData.reset();
  g_reactor = reactor ? reactor : &g_ownReactor;
}

CVornExchange& vorn_model_data_exchange() {
  if (!g_modelData) g_modelData = std::make_unique<CVornExchange>(vorn_reactor());
  return *g_modelData;
}

// --- views

void CVornView::OnInitialUpdate() {
  if (m_pDocument) m_pRaster = &m_pDocument->m_raster;
}

void CVornView::OnActivateView(int activate) {
  if (m_pDocument) m_pDocument->OnActivate(activate, this);
}

void CVornView::OnPaint() {
  if (m_pRaster && m_pRaster->IsValid() && m_pRaster->IsModified()) {
    m_pRaster->SetModified(0);
    m_pDocument->SendImageToSubscribers();
  }
}

void CVornView::RequestRepaint() {
  m_nRepaintRequests.fetch_add(1, std::memory_order_relaxed);
  if (ViewSink* sink = g_pViewSink.load()) sink->RequestRepaint(this);
}

// --- framework document

void CDocument::SetPathName(const std::string& path, bool addToRecent) {
  m_strPathName = path;
  m_strTitle = file_part(path);
  if (addToRecent && s_addToRecentFiles) s_addToRecentFiles(path);
}

CVornView* CDocument::AddView() {
  m_views.push_back(std::make_unique<CVornView>(dynamic_cast<CVornDoc*>(this)));
  return m_views.back().get();
}

void CDocument::RemoveView(CVornView* view) {
  std::erase_if(m_views, [view](const std::unique_ptr<CVornView>& v) { return v.get() == view; });
}

void CDocument::UpdateAllViews() {
  for (const auto& view : m_views) {
    if (view->m_nUpdates++ == 0) view->OnInitialUpdate();
  }
}

// --- exchange document

CVornDoc::CVornDoc() : m_exchange(vorn_reactor()) {
  m_exchange.SetOwner(this);
  ++g_nVornDocs;
  g_strAppName = "marbo";
}

CVornDoc::~CVornDoc() {
  if (m_nSubscribers > 0) {
    CVornMsg msg;
    msg.m_nType = VORN_UPDATE_STOPPED;
    m_exchange.Broadcast(msg);
  }
  StopImportOnUpdate();
  m_replyStrings.clear();
  // Connections accepted from now on must not reach this document.
  if (g_pListeningSocket && g_pListeningSocket->GetOwner() == &m_exchange)
    g_pListeningSocket->SetOwner(nullptr);
  if (g_pImportDlg) g_pImportDlg->SetDocument(nullptr);
  if (--g_nVornDocs == 0 && g_pListeningSocket) {
    delete g_pListeningSocket;
    g_pListeningSocket = nullptr;
    if (g_nModelDataImporters > 0) {
      CVornMsg msg;
      msg.m_nType = VORN_MODEL_DATA_STOPPED;
      vorn_model_data_exchange().Broadcast(msg);
    }
    StopImportModelData();
  }
  m_exchange.SetOwner(nullptr);
}

int CVornDoc::OnNewDocument() {
  InitNewImage(GetTitle().c_str());
  UpdateAllViews();
  return 1;
}

int CVornDoc::OnSaveDocument(const std::string& path) {
  return SaveRaster(path.c_str(), m_nOutputFormat, m_nOutputOption);
}

int CVornDoc::OpenFile(const std::string& path, int mode) {
  const int result = LoadRaster(path.c_str(), mode, ModelScale());
  if (mode < 2) {
    UpdateAllViews();
  } else if (m_bPainted) {
    m_bPainted = 0;
    RedrawView(1);
  }
  return result;
}

void CVornDoc::OnActivate(int activate, CVornView*) {
  if (activate && g_pListeningSocket) g_pListeningSocket->SetOwner(&m_exchange);
  if (g_pImportDlg) g_pImportDlg->SetDocument(this);
}

void CVornDoc::SendImageToSubscribers() {}

void CVornDoc::OnImageReceived(CVornSocket*) {
  if (m_bUpdateViews) UpdateAllViews();
}

CVornDoc* CVornDoc::FindDocument(const std::string& name) {
  return dynamic_cast<CVornDoc*>(CRasterDoc::FindByName(name));
}

ExchangeOwner* CVornDoc::FindDocument(const char* name) {
  return FindDocument(std::string(name ? name : ""));
}

int CVornDoc::Rename(const std::string& newName) {
  if (!CRasterDoc::Rename(GetTitle(), newName)) return 0;
  SetTitle(newName);
  const std::string& old = GetPathName();
  const size_t sep = old.find_last_of("/\\");
  SetPathName(sep == std::string::npos ? newName : old.substr(0, sep + 1) + newName);
  SetTitle(newName);
  return 1;
}

void CVornDoc::StopImportOnUpdate() {
  if (!m_bImportingOnUpdate) return;
  m_bImportingOnUpdate = 0;
  m_exchange.Disconnect();
}

void CVornDoc::StopImportModelData() {
  if (!m_bReceivingModelData) return;
  m_bReceivingModelData = 0;
  vorn_model_data_exchange().Disconnect();
}
