#include "channel/CPlCorvelle.h"

namespace NSPlCorvelle {

// The channel is opened and closed here, in the most-derived constructor and
// destructor, while the object is complete: libQor calls the virtual OnEvent
// on its own thread from Open until Close returns, and a base constructor or
// destructor would change the object's dynamic type under such a call.
CPlCorvelle::CPlCorvelle(char* path) : CQorBase(path) {
  OpenChannel();
}

CPlCorvelle::~CPlCorvelle() {
  Close();
}

}  // namespace NSPlCorvelle
