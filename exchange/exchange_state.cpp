/*
 * The reset deletes the listener first, then lets vorn_set_reactor drop the model-data end point
 * before the counts and names are cleared.
 */
#include "exchange/exchange_state.h"

#include "exchange/vorn_doc.h"

ExchangeState exchange_state;

void exchange_reset_state() {
  delete g_pListeningSocket;  // its destructor forgets it
  g_pListeningSocket = nullptr;
  vorn_set_reactor(nullptr);
  exchange_state.limits = ExchangeLimits{};
  exchange_state.docs.router.requester = nullptr;
  g_pImportDlg = nullptr;
  g_nVornDocs = 0;
  g_nModelDataImporters = 0;
  g_nPendingImageSends = 0;
  g_strAppName.clear();
}
