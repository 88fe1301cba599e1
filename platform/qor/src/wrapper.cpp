// CQorPluginWrapper: one channel to the service.  Calls go to the installed
// backend; events come back through the library's event thread.
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "channel.h"
#include "qor/qor.h"
#include "qor/standin.h"

namespace qor {

namespace {

// What a call answers when no backend can take it.
constexpr char kErrorAnswer[] = "E";

}  // namespace

struct CQorPluginWrapper::Impl {
  std::shared_ptr<detail::Channel> channel;
  // The backend that accepted Open, told about Close even when another
  // backend has been installed since, so that it can forget the connection.
  std::weak_ptr<standin::ServiceBackend> openedWith;
  bool open = false;  // Open called and no Close since
  // The backend refused the last Open: the channel is not open, its commands
  // get the error answer without reaching a backend and no event comes.
  bool refused = false;
};

CQorPluginWrapper::CQorPluginWrapper(CClientAppFactory::QOR_CLIENT_TYPE /*type*/)
    : m_impl(new (std::nothrow) Impl) {
  if (m_impl == nullptr) return;
  try {
    m_impl->channel = std::make_shared<detail::Channel>(this);
  } catch (...) {
    delete m_impl;
    m_impl = nullptr;
  }
}

CQorPluginWrapper::~CQorPluginWrapper() {
  if (m_impl == nullptr) return;
  if (m_impl->open) {
    Close();
  } else {
    m_impl->channel->Shut();
  }
  delete m_impl;
  m_impl = nullptr;
}

bool CQorPluginWrapper::Open(std::string name, std::string version, std::string credential) {
  if (m_impl == nullptr) return false;
  try {
    std::shared_ptr<standin::ServiceBackend> backend = standin::GetBackend();
    if (!backend) return false;
    // Open the gate first: the backend may raise events from inside Open.
    m_impl->channel->Open();
    m_impl->open = true;
    m_impl->refused = false;
    m_impl->openedWith = backend;
    if (backend->Open(*m_impl->channel, name, version, credential)) return true;
  } catch (...) {
  }
  // Refused: no events from now on (also none the backend raised inside
  // Open); Close still tells the backend.
  m_impl->channel->Shut();
  m_impl->refused = true;
  return false;
}

namespace {

// `channel` is null when no backend may take the call (a channel whose Open
// was refused).
std::string ExecuteOn(detail::Channel* channel, const std::string& command,
                      const std::vector<std::string>& params) {
  if (channel == nullptr) return kErrorAnswer;
  try {
    std::shared_ptr<standin::ServiceBackend> backend = standin::GetBackend();
    if (!backend) return kErrorAnswer;
    return backend->Execute(*channel, command, params);
  } catch (...) {
    return kErrorAnswer;
  }
}

// The parameter texts as the backend takes them, each moved in.  (A braced
// list would copy every text: the elements of an initializer list are
// const.)
template <typename... Texts>
std::vector<std::string> ParameterList(Texts&... texts) {
  std::vector<std::string> params;
  params.reserve(sizeof...(Texts));
  (params.push_back(std::move(texts)), ...);
  return params;
}

}  // namespace

std::string CQorPluginWrapper::Execute(std::string command, std::string p1, std::string p2,
                                       std::string p3, std::string p4) {
  try {
    const std::vector<std::string> params = ParameterList(p1, p2, p3, p4);
    return ExecuteOn(m_impl != nullptr && !m_impl->refused ? m_impl->channel.get() : nullptr,
                     command, params);
  } catch (...) {
    return kErrorAnswer;
  }
}

std::string CQorPluginWrapper::Execute(std::string command, std::string p1, std::string p2,
                                       std::string p3, std::string p4, std::string p5,
                                       std::string p6, std::string p7, std::string p8,
                                       std::string p9, std::string p10) {
  try {
    const std::vector<std::string> params =
        ParameterList(p1, p2, p3, p4, p5, p6, p7, p8, p9, p10);
    return ExecuteOn(m_impl != nullptr && !m_impl->refused ? m_impl->channel.get() : nullptr,
                     command, params);
  } catch (...) {
    return kErrorAnswer;
  }
}

bool CQorPluginWrapper::Close() {
  if (m_impl == nullptr) return false;
  detail::Channel& channel = *m_impl->channel;
  channel.Shut();
  std::shared_ptr<standin::ServiceBackend> opened = m_impl->openedWith.lock();
  m_impl->open = false;
  m_impl->refused = false;
  m_impl->openedWith.reset();
  try {
    std::shared_ptr<standin::ServiceBackend> current = standin::GetBackend();
    if (current) current->Close(channel);
    if (opened && opened != current) opened->Close(channel);
  } catch (...) {
    // A backend that throws has still been told; nothing to undo.
  }
  return true;
}

bool CQorPluginWrapper::OnEvent(int /*type*/, std::string /*param1*/, std::string /*param2*/) {
  return false;
}

}  // namespace qor
