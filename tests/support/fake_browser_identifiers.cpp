// Identifiers: process-wide, as a browser keeps them.
#include "support/fake_browser.h"
#include "support/fake_browser_internal.h"

namespace corvelle::test {

using namespace internal;

// --- Identifiers -------------------------------------------------------------

NPIdentifier FakeBrowser::StringId(std::string_view name) {
  // The registry is process-wide, so a name maps to the same NPIdentifier pointer in every
  // FakeBrowser and every instance.
  return IdentifierRegistry::Get().ForString(name);
}

NPIdentifier FakeBrowser::IntId(int32_t value) {
  return IdentifierRegistry::Get().ForInt(value);
}

std::string FakeBrowser::IdentifierText(NPIdentifier id) {
  const IdentifierRecord* record = IdentifierRegistry::Get().Find(id);
  if (!record) return "<bad identifier>";
  // Integer identifiers print with a leading '#', so IntId(7) reads "#7" and stays distinct from
  // StringId("7").
  return record->isString ? record->name : "#" + std::to_string(record->number);
}

}  // namespace corvelle::test
