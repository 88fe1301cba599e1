// A minimal libQor.  It reaches no service: every command is answered "I0",
// no event is ever raised.  When MINIMAL_QOR_RECORD names a file, each call is
// appended to it as one line ("Open <name> <version>", "Execute <command>",
// "Close"; the credential is never written), so a test can see which library
// the plug-in talked to.  Log text goes to stderr prefixed "minimal-qor: ".
#include "qor/qor.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace qor {
namespace {

void Record(const std::string& line) {
  const char* path = std::getenv("MINIMAL_QOR_RECORD");
  if (path == nullptr || *path == '\0') return;
  if (FILE* file = std::fopen(path, "a")) {
    std::fprintf(file, "%s\n", line.c_str());
    std::fclose(file);
  }
}

}  // namespace

CQorPluginWrapper::CQorPluginWrapper(CClientAppFactory::QOR_CLIENT_TYPE) : m_state(nullptr) {}

CQorPluginWrapper::~CQorPluginWrapper() = default;

bool CQorPluginWrapper::Open(std::string name, std::string version, std::string) {
  Record("Open " + name + " " + version);
  return true;
}

std::string CQorPluginWrapper::Execute(std::string command, std::string, std::string,
                                       std::string, std::string) {
  Record("Execute " + command);
  return "I0";
}

std::string CQorPluginWrapper::Execute(std::string command, std::string, std::string,
                                       std::string, std::string, std::string, std::string,
                                       std::string, std::string, std::string, std::string) {
  Record("Execute " + command);
  return "I0";
}

bool CQorPluginWrapper::Close() {
  Record("Close");
  return true;
}

bool CQorPluginWrapper::OnEvent(int, std::string, std::string) {
  return false;
}

void CQORDebug::PrintLog(unsigned int, unsigned int, const char* format, ...) {
  if (format == nullptr) return;
  std::fputs("minimal-qor: ", stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

}  // namespace qor
