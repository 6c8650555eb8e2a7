#include "stats/merge.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "stats/run_reports.h"
#include "stats/summary_json.h"

namespace kel {

int runMerge(const Settings& settings) {
    RunSummary merged;
    bool first = true;
    for (const std::string& path : settings.mergeInputs) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        std::string error = in ? "" : std::strerror(errno);
        const std::optional<RunSummary> one = in ? fromJson(text.str(), error) : std::nullopt;
        if (!one) {
            std::fprintf(stderr, "kel_bot: --merge cannot read %s (%s)\n", path.c_str(), error.c_str());
            return 2;
        }
        if (first) {
            merged = *one;
            first = false;
        } else {
            merged.merge(*one);
        }
    }
    std::FILE* out = std::fopen(settings.mergeOutput.c_str(), "w");
    if (!out) {
        std::fprintf(stderr, "kel_bot: --merge cannot write %s (%s)\n", settings.mergeOutput.c_str(), std::strerror(errno));
        return 2;
    }
    const int code = reportSummary(settings, merged, stdout, out);
    if (std::ferror(out) || std::fclose(out) != 0) {
        std::fprintf(stderr, "kel_bot: --merge could not write %s\n", settings.mergeOutput.c_str());
        return 2;
    }
    return code;
}

}  // namespace kel
