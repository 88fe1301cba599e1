#include "service/CPlCorvelle.h"

namespace NSPlCorvelle {

// The channel is opened and closed here, in the most-derived constructor and
// destructor, while the object is complete: libQor calls the virtual OnEvent
// on its own thread from Open on, and a base constructor or destructor would
// change the object's dynamic type under such a call.  Closing marks the
// object first, so that an OnEvent still to come does nothing.
CPlCorvelle::CPlCorvelle(char* path) : CQorBase(path) {
  OpenChannel();
}

CPlCorvelle::~CPlCorvelle() {
  CloseChannel();
}

}  // namespace NSPlCorvelle
