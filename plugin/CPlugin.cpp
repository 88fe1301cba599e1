#include "plugin/CPlugin.h"

#include <string.h>

#include <new>

#include "base/Log.h"
#include "base/NpnText.h"
#include "base/npn.h"
#include "script/Identifiers.h"
#include "script/ScriptablePluginObjectBase.h"

using NSPlCorvelle::kLogDefault;

namespace {

// Browser variables read at instance creation, in reading order, with the
// position of each in "SetAppInfo".
enum HostValue { kAppInfo1, kWidgetPath, kAppInfo2, kAppInfo4 };
constexpr int kHostVariables[CPlugin::kHostValueCount] = {4002, 4001, 4000, 4003};

// A NUL-terminated copy of the browser's user-agent text, or null.
char* CopyUserAgent(NPP npp) {
  const char* agent = NPN_UserAgent(npp);
  if (agent == nullptr) agent = "";
  size_t length = strlen(agent);
  char* copy = new (std::nothrow) char[length + 1];
  if (copy != nullptr) memcpy(copy, agent, length + 1);
  return copy;
}

}  // namespace

CPlugin::CPlugin(NPP npp)
    : m_NPInstance(npp), m_Window(nullptr), m_bInitialized(false), m_szUserAgent(nullptr) {
  // A variable the browser leaves unanswered reads as the empty text.
  char hostValues[kHostValueCount][kHostValueSize] = {};
  for (int i = 0; i < kHostValueCount; ++i) {
    NPN_GetValue(m_NPInstance, static_cast<NPNVariable>(kHostVariables[i]), hostValues[i]);
    hostValues[i][kHostValueSize - 1] = '\0';
  }

  // Building the service's texts can throw std::bad_alloc (so can the
  // library's calls).  Whatever was made by then is released before the
  // exception leaves: NPP_New answers out of memory, and no channel stays
  // open and no reference stays held for an instance that never existed.
  try {
    m_pService = new (std::nothrow) NSPlCorvelle::CPlCorvelle(hostValues[kWidgetPath]);
    if (m_pService != nullptr) {
      m_pService->Execute("SetAppInfo", hostValues[kAppInfo1], hostValues[kAppInfo2],
                          hostValues[kWidgetPath], hostValues[kAppInfo4]);
    }

    NPN_GetValue(m_NPInstance, NPNVWindowNPObject, m_pWindowObj.Receive());

    NSPlCorvelle::FillIdentifierTable();

    if (m_pService != nullptr) {
      m_pService->windowObject = m_pWindowObj;
      m_pService->npp.store(npp);
    }

    if (m_pWindowObj != nullptr) {
      CORVELLE_LOG("[%s][%d]sWindowObj::%p \n", static_cast<void*>(m_pWindowObj.get()));
    } else {
      CORVELLE_LOG("[%s][%d]%s \n", "sWindowObj is NULL");
    }
    if (m_NPInstance != nullptr) {
      CORVELLE_LOG("[%s][%d]%p", static_cast<void*>(m_NPInstance));
    } else {
      CORVELLE_LOG("[%s][%d]%s", "m_NPInstance is NULL");
    }

    m_szUserAgent = CopyUserAgent(m_NPInstance);
  } catch (...) {
    Release();
    throw;
  }
}

CPlugin::~CPlugin() {
  Release();
}

void CPlugin::Release() {
  if (m_pService != nullptr) {
    delete m_pService;
    m_pService = nullptr;
  }
  m_pWindowObj.reset();
  if (m_pScriptableObject != nullptr) {
    // Page script may keep the object after the instance is gone: detach it
    // from the instance so that later calls find no CPlugin and do nothing.
    static_cast<ScriptablePluginObjectBase*>(m_pScriptableObject.get())->m_NPP = nullptr;
    m_pScriptableObject.reset();
  }
  delete[] m_szUserAgent;
  m_szUserAgent = nullptr;
}

bool CPlugin::init(NPWindow* window) {
  if (window == nullptr) return false;
  m_Window = window;
  m_bInitialized = true;
  return true;
}

void CPlugin::shut() {
  m_bInitialized = false;
}

bool CPlugin::isInitialized() {
  return m_bInitialized;
}

int16_t CPlugin::handleEvent(void*) {
  return 0;
}

NPObject* CPlugin::GetScriptableObject() {
  if (m_pScriptableObject == nullptr) {
    m_pScriptableObject = NSPlCorvelle::NpnObject::Adopt(
        NPN_CreateObject(m_NPInstance, &ScriptablePluginObjectClass));
    if (m_pScriptableObject == nullptr) return nullptr;
  }
  // A reference of the caller's own.
  return NSPlCorvelle::NpnObject::Retain(m_pScriptableObject).release();
}

void CPlugin::showVersion() {
  delete[] m_szUserAgent;
  m_szUserAgent = CopyUserAgent(m_NPInstance);
  if (m_szUserAgent == nullptr) return;
  if (m_Window != nullptr) {
    NPRect rect;
    rect.top = static_cast<uint16_t>(m_Window->y);
    rect.left = static_cast<uint16_t>(m_Window->x);
    rect.bottom = static_cast<uint16_t>(m_Window->y + m_Window->height);
    rect.right = static_cast<uint16_t>(m_Window->x + m_Window->width);
    NPN_InvalidateRect(m_NPInstance, &rect);
  }
}

void CPlugin::clear() {
  if (m_szUserAgent != nullptr) memset(m_szUserAgent, 0, strlen(m_szUserAgent) + 1);
}

void CPlugin::getVersion(char** version) {
  if (version == nullptr) return;
  const char* agent = NPN_UserAgent(m_NPInstance);
  if (agent == nullptr) agent = "";
  *version = NSPlCorvelle::CopyToNpnText(agent, strlen(agent)).release();
}

CPlugin* PluginOf(NPP npp) {
  if (npp == nullptr || npp->pdata == nullptr) return nullptr;
  return static_cast<CPlugin*>(static_cast<InstanceService*>(npp->pdata));
}

void* PrivateDataOf(CPlugin* plugin) {
  return static_cast<InstanceService*>(plugin);
}
