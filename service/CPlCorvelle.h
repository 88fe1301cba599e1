// The service object: one operation per script method, each one command sent
// through the channel (CQorBase) and its answer interpreted.  The operations
// live in service/.
#ifndef CORVELLE_SERVICE_CPLCORVELLE_H
#define CORVELLE_SERVICE_CPLCORVELLE_H

#include <stddef.h>

#include <string>

#include "base/Types.h"
#include "channel/CQorBase.h"

namespace NSPlCorvelle {

// Sizes of the text buffers that callers hand to the operations with a char*
// output.  An operation never writes more than its size; a longer answer is
// cut (see CQorBase::GetASCII).
constexpr size_t kPluginInfoOutputSize = 1024;
constexpr size_t kCategoryOutputSize = 256;
constexpr size_t kAddBookmarkOutputSize = 256;
constexpr size_t kBookmarkNumOutputSize = 256;
constexpr size_t kEpochTimeOutputSize = 256;
constexpr size_t kLocalTimeOutputSize = 300;
constexpr size_t kUPnPDeviceInfoOutputSize = 1024;
constexpr size_t kProgramInfoOutputSize = 1024;

class CPlCorvelle : public CQorBase {
 public:
  explicit CPlCorvelle(char* widgetPath);
  ~CPlCorvelle() override;

  // Answered by the plug-in itself, without the service.
  PLRESULT GetPluginInfo(NPPluginObjInfo* info, _PL_CMN_INFO selector, char* out);

  // Service lifecycle and options.
  PLRESULT Initialize(NPPluginObjInfo* info, char* text1, char* text2);
  PLRESULT Finalize(NPPluginObjInfo* info);
  PLRESULT SetOption(NPPluginObjInfo* info, char* value1, char* value2, char* value3);
  PLRESULT SetUserPreference(NPPluginObjInfo* info, char* value);
  PLRESULT StartCorvelle(NPPluginObjInfo* info, char* text);
  PLRESULT StopCorvelle(NPPluginObjInfo* info);

  // Catalogue and database.
  PLRESULT GetCategory(NPPluginObjInfo* info, char* text1, char* text2, char* text3, char* text4,
                       char* out);
  PLRESULT SyncDB(NPPluginObjInfo* info, char* text1, char* text2, char* text3, char* text4,
                  char* text5);
  PLRESULT RemoveDB(NPPluginObjInfo* info, int value);
  PLRESULT GetEntityInfo(NPPluginObjInfo* info, std::string* out);

  // Bookmarks.
  PLRESULT AddBookmark(NPPluginObjInfo* info, char* text, char* out);
  PLRESULT DeleteBookmark(NPPluginObjInfo* info, char* text1, char* text2, char* text3,
                          char* text4);
  PLRESULT UpdateBookmark(NPPluginObjInfo* info, char* text1, char* text2, char* text3,
                          char* text4);
  PLRESULT GetBookmarkNum(NPPluginObjInfo* info, char* out);
  PLRESULT GetBookmarkInfo(NPPluginObjInfo* info, std::string* out);
  PLRESULT SearchBookmarkInfo(NPPluginObjInfo* info, char* text, std::string* out);

  // Time, programme and UPnP.
  PLRESULT GetEpochTime(NPPluginObjInfo* info, char* out);
  PLRESULT GetLocalTime(NPPluginObjInfo* info, int value, char* out);
  PLRESULT GetUPnPDeviceInfo(NPPluginObjInfo* info, char* out);
  PLRESULT GetProgramInfo(NPPluginObjInfo* info, char* out);
  PLRESULT StartUPnP(NPPluginObjInfo* info);
  PLRESULT StopUPnP(NPPluginObjInfo* info);
};

}  // namespace NSPlCorvelle

#endif  // CORVELLE_SERVICE_CPLCORVELLE_H
