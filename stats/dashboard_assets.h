#pragma once
#include <string_view>

namespace kel {

// The dashboard's files, built into the program from stats/dashboard/ and
// Debian's dygraphs (CMakeLists.txt), so that the page needs nothing else.
extern const std::string_view kDashboardHtml, kDashboardJs, kDashboardCss, kDygraphJs, kDygraphCss;

}  // namespace kel
