// The simulator's own strftime against glibc's, in the C locale: every
// conversion character, with each flag, field widths and both modifiers, at
// moments chosen for their edges (leap days, ISO weeks that cross a year,
// noon and midnight, past 2038, the last second the clock takes) in zones of
// whole, half and negative hours.  glibc is given each zone as a POSIX TZ
// text with the same name, so %Z, %z and %s are compared too.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <type_traits>
#include <string>
#include <vector>

#include "simulator/local_time.h"

namespace corvelle::sim {
namespace {

static_assert(sizeof(time_t) == 8, "glibc is the reference past 2038: build with 64-bit time");

constexpr std::int64_t kMoments[] = {
    0,             // 1970-01-01, a Thursday
    1714587300,    // 2024-05-01 18:15
    951782400,     // 2000-02-29, a leap day of a century
    1104451200,    // 2004-12-31: ISO week 53
    1230681600,    // 2008-12-31: ISO week 1 of 2009
    1262304000,    // 2010-01-01: ISO week 53 of 2009
    1609502399,    // 2021-01-01 11:59:59
    2147483647,    // the last second of a 32-bit time_t
    2147483648,    // the first past it
    4102444800,    // 2100-01-01, not a leap year
    32503680000,   // 3000-01-01
    253402300799,  // 9999-12-31 23:59:59
};
constexpr std::int32_t kOffsetMinutes[] = {0, 120, 330, -90, -600, 1440, -1440};

// A POSIX TZ text for the zone FixedOffsetZoneName names: its offset is
// west of Greenwich, so the sign is the other way round.
std::string PosixZone(std::int32_t offsetMinutes) {
  const std::int32_t west = -offsetMinutes;
  const std::int32_t magnitude = west < 0 ? -west : west;
  return "<" + FixedOffsetZoneName(offsetMinutes * 60) + ">" + (west < 0 ? "-" : "") +
         std::to_string(magnitude / 60) + ":" + std::to_string(magnitude % 60);
}

std::vector<std::string> Formats() {
  std::vector<std::string> formats;
  const std::string flags[] = {"", "_", "-", "0", "^", "#", "^#", "_0"};
  const std::string widths[] = {"", "1", "3", "12"};
  const std::string modifiers[] = {"", "E", "O"};
  for (char conversion = ' '; conversion <= '~'; ++conversion) {
    for (const std::string& flag : flags) {
      for (const std::string& width : widths) {
        for (const std::string& modifier : modifiers) {
          formats.push_back("%" + flag + width + modifier + conversion);
        }
      }
    }
  }
  // Whole formats, and a '%' that ends one.
  for (const char* whole : {"%Y-%m-%d %H:%M:%S", "at %c (%Z, %z)", "%", "x%", "%_5", "%^#E",
                            "%%%n%t%%", "%a%A%b%B%h"}) {
    formats.push_back(whole);
  }
  return formats;
}

class ZoneSetting {
 public:
  explicit ZoneSetting(const std::string& zone) {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone.c_str(), 1);
    tzset();
  }
  ~ZoneSetting() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(LocalTimeTest, ExpandsEveryDirectiveAsGlibcInTheCLocale) {
  const std::vector<std::string> formats = Formats();
  int differences = 0;
  for (const std::int32_t offsetMinutes : kOffsetMinutes) {
    const ZoneSetting zone(PosixZone(offsetMinutes));
    for (const std::int64_t moment : kMoments) {
      const time_t seconds = static_cast<time_t>(moment);
      tm parts{};
      ASSERT_NE(localtime_r(&seconds, &parts), nullptr);
      ASSERT_EQ(parts.tm_gmtoff, offsetMinutes * 60L);
      const ZonedTime time{moment, offsetMinutes * 60, FixedOffsetZoneName(offsetMinutes * 60)};
      for (const std::string& format : formats) {
        char expected[512];
        const size_t length = strftime(expected, sizeof expected, format.c_str(), &parts);
        const std::optional<std::string> ours = FormatLocalTime(format, time, 4096);
        ASSERT_TRUE(ours.has_value()) << format;
        if (*ours != std::string(expected, length) && ++differences <= 20) {
          ADD_FAILURE() << "\"" << format << "\" at " << moment << " in " << PosixZone(offsetMinutes)
                        << ": glibc \"" << std::string(expected, length) << "\", ours \"" << *ours
                        << "\"";
        }
      }
    }
  }
  EXPECT_EQ(differences, 0);
}

TEST(LocalTimeTest, ZoneNamesForFixedOffsets) {
  const struct {
    std::int32_t minutes;
    const char* name;
  } cases[] = {{0, "UTC"}, {120, "+02"}, {330, "+0530"}, {-90, "-0130"}, {-600, "-10"}, {1440, "+24"}};
  for (const auto& c : cases) EXPECT_EQ(FixedOffsetZoneName(c.minutes * 60), c.name) << c.minutes;
}

TEST(LocalTimeTest, AnExpansionPastTheBoundIsNone) {
  const ZonedTime time{0, 0, "UTC"};
  EXPECT_EQ(FormatLocalTime("%Y", time, 4), "1970");
  EXPECT_EQ(FormatLocalTime("%Y", time, 3), std::nullopt);
  // A field width of billions is refused without being written out.
  EXPECT_EQ(FormatLocalTime("%2147483647d", time, 64 * 1024), std::nullopt);
  EXPECT_EQ(FormatLocalTime("%99999999999999H", time, 64 * 1024), std::nullopt);
}

}  // namespace
}  // namespace corvelle::sim
