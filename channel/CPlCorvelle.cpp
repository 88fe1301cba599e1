#include "channel/CPlCorvelle.h"

namespace NSPlCorvelle {

CPlCorvelle::CPlCorvelle(char* path) : CQorBase(path) {}

CPlCorvelle::~CPlCorvelle() = default;

}  // namespace NSPlCorvelle
