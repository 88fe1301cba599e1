// The page runner of the device kit.  On a device, libQor is the platform's
// own library, which has none of the stand-in's extras (qor/standin.h), and
// the runner must not load a libQor of its own: the plug-in it runs loads the
// platform's.  The runner's two uses of the extras are answered here instead:
// there is no stand-in log to silence, and no simulated service to control
// (the workbench's service panel says so and stays disabled).
#include "qor/standin.h"

namespace qor {
namespace standin {

void SetLogSink(LogSink) {}

std::shared_ptr<ServiceControl> GetServiceControl() {
  return nullptr;
}

// The class's key function, which the stand-in defines: with it here go its
// type information and virtual table, which UndefinedBehaviorSanitizer's
// checks of the panel's calls refer to.
ServiceControl::~ServiceControl() = default;

}  // namespace standin
}  // namespace qor
