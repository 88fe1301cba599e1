// Public interface of libQor, the platform's service-framework library, as the
// plug-in uses it.  This build ships a stand-in implementation of it (see
// platform/qor/README.md); the real platform library can replace libQor.so
// without rebuilding the plug-in, because all state lives behind `m_impl` and
// every member is defined out of line.
#ifndef QOR_QOR_H
#define QOR_QOR_H

#include <string>

#define QOR_API __attribute__((visibility("default")))

namespace qor {

class QOR_API CClientAppFactory {
 public:
  enum QOR_CLIENT_TYPE {
    QOR_CLIENT_TYPE_NONE = 0,
    QOR_CLIENT_TYPE_PLUGIN = 1,
  };
};

// The channel to the platform media service.  Open, Execute and Close are
// called on the caller's thread and block; OnEvent is called on a thread of
// the library's own, concurrently with them.
//
// What a user of this class may rely on: the destructor does not return while
// an OnEvent call that the library has begun on the object (decided on,
// entered or not) is still to finish, and none starts after it has returned.
// Close need not wait for anything.  (This stand-in's Close does wait for a
// running OnEvent and lets none start afterwards; the platform's library need
// not.)
class QOR_API CQorPluginWrapper {
 public:
  explicit CQorPluginWrapper(CClientAppFactory::QOR_CLIENT_TYPE type);
  virtual ~CQorPluginWrapper();

  CQorPluginWrapper(const CQorPluginWrapper&) = delete;
  CQorPluginWrapper& operator=(const CQorPluginWrapper&) = delete;

  bool Open(std::string name, std::string version, std::string credential);
  std::string Execute(std::string command, std::string p1, std::string p2, std::string p3,
                      std::string p4);
  std::string Execute(std::string command, std::string p1, std::string p2, std::string p3,
                      std::string p4, std::string p5, std::string p6, std::string p7,
                      std::string p8, std::string p9, std::string p10);
  bool Close();

  // A service event of `type` with two texts.  Called on the library's thread.
  virtual bool OnEvent(int type, std::string param1, std::string param2);

 private:
  struct Impl;
  Impl* m_impl;
};

class QOR_API CQORDebug {
 public:
  // printf-style log output.
  static void PrintLog(unsigned int module, unsigned int level, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
};

}  // namespace qor

#endif  // QOR_QOR_H
