// A minimal libQor: the platform library's interface as the plug-in links
// against it, and nothing more.  Used to show that the plug-in builds and runs
// against a libQor other than the desktop stand-in.
#ifndef QOR_QOR_H
#define QOR_QOR_H

#include <string>

namespace qor {

class __attribute__((visibility("default"))) CClientAppFactory {
 public:
  enum QOR_CLIENT_TYPE { QOR_CLIENT_TYPE_NONE = 0, QOR_CLIENT_TYPE_PLUGIN = 1 };
};

class __attribute__((visibility("default"))) CQorPluginWrapper {
 public:
  explicit CQorPluginWrapper(CClientAppFactory::QOR_CLIENT_TYPE type);
  virtual ~CQorPluginWrapper();
  bool Open(std::string name, std::string version, std::string credential);
  std::string Execute(std::string command, std::string p1, std::string p2, std::string p3,
                      std::string p4);
  std::string Execute(std::string command, std::string p1, std::string p2, std::string p3,
                      std::string p4, std::string p5, std::string p6, std::string p7,
                      std::string p8, std::string p9, std::string p10);
  bool Close();
  virtual bool OnEvent(int type, std::string param1, std::string param2);

 private:
  // The connection's state, owned by the library (the minimal library keeps none).
  [[maybe_unused]] void* m_state;
};

class __attribute__((visibility("default"))) CQORDebug {
 public:
  static void PrintLog(unsigned int module, unsigned int level, const char* format, ...);
};

}  // namespace qor

#endif  // QOR_QOR_H
