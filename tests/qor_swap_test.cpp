// The plug-in as built against the stand-in, run against another libQor
// chosen through the library search path alone (as a device image puts its
// own library in place): nothing is rebuilt, and every call the plug-in makes
// reaches the library that was put in place.  This program links no libQor;
// ctest runs it with LD_LIBRARY_PATH naming the minimal library's folder,
// which takes precedence over the plug-in's DT_RUNPATH.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <link.h>
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "support/fake_browser.h"
#include "support/plugin_library.h"

#ifndef CORVELLE_PLUGIN_PATH
#error "CORVELLE_PLUGIN_PATH must name the built plug-in library"
#endif
#ifndef CORVELLE_SWAPPED_QOR
#error "CORVELLE_SWAPPED_QOR must name the libQor.so put in place of the stand-in"
#endif

namespace corvelle::test {
namespace {

using ::testing::ElementsAre;

std::string RealPath(const char* path) {
  char resolved[PATH_MAX];
  return realpath(path, resolved) ? std::string(resolved) : std::string(path);
}

std::vector<std::string> Lines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class QorSwapTest : public BrowserTest {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/corvelle-qor-swap-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    folder_ = folder;
    record_ = folder_ + "/calls";
    ASSERT_EQ(setenv("MINIMAL_QOR_RECORD", record_.c_str(), 1), 0);
  }
  void TearDown() override {
    BrowserTest::TearDown();
    unsetenv("MINIMAL_QOR_RECORD");
    std::remove(record_.c_str());
    rmdir(folder_.c_str());
  }

  std::string folder_;
  std::string record_;
};

TEST_F(QorSwapTest, PluginRunsAgainstTheLibraryOnTheSearchPath) {
  const PluginLibrary plugin = PluginLibrary::Load(CORVELLE_PLUGIN_PATH);
  ASSERT_TRUE(plugin.error.empty()) << CORVELLE_PLUGIN_PATH << ":" << plugin.error;

  // The libQor the loader took for the plug-in is the one put in place.
  void* qor = dlopen("libQor.so", RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(qor, nullptr) << "libQor.so is not loaded";
  link_map* map = nullptr;
  ASSERT_EQ(dlinfo(qor, RTLD_DI_LINKMAP, &map), 0);
  EXPECT_EQ(RealPath(map->l_name), RealPath(CORVELLE_SWAPPED_QOR));
  dlclose(qor);

  // A whole instance lifecycle goes through it.
  browser().SetHostValue(4000, "app-id");
  browser().SetHostValue(4001, "/widgets/swap");
  browser().SetHostValue(4002, "swap");
  browser().SetHostValue(4003, "1.0");
  ASSERT_EQ(browser().Initialize(plugin.initialize), NPERR_NO_ERROR);
  NPError error = NPERR_GENERIC_ERROR;
  NPP npp = browser().NewInstance(&error);
  ASSERT_NE(npp, nullptr);
  EXPECT_EQ(error, NPERR_NO_ERROR);
  EXPECT_EQ(browser().DestroyInstance(npp), NPERR_NO_ERROR);
  EXPECT_EQ(plugin.shutdown(), NPERR_NO_ERROR);

  EXPECT_THAT(Lines(record_), ElementsAre("Open Corvelle 1.0", "Execute SetAppInfo", "Close"));
}

}  // namespace
}  // namespace corvelle::test
