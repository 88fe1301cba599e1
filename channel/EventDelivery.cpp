// Carries service events from the library's thread to page script.
#include "channel/CQorBase.h"
#include "channel/Log.h"

namespace NSPlCorvelle {

bool CQorBase::OnEvent(int type, std::string param1, std::string param2) {
  CORVELLE_LOG("[%s][%d]type : %d, param1 : %s, param2 : %s", type, param1.c_str(), param2.c_str());
  return false;
}

}  // namespace NSPlCorvelle
