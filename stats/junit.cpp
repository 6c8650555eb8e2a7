#include "stats/junit.h"

#include <algorithm>

#include "platform/format.h"
#include "stats/svg_chart.h"

namespace kel {

std::string junitXml(const std::vector<ThresholdResult>& results, double seconds) {
    const auto failures = std::count_if(results.begin(), results.end(), [](const ThresholdResult& r) { return !r.passed; });
    const std::string counts = format(R"(tests="%zu" failures="%zu" errors="0" skipped="0" time="%.3f")",
                                      results.size(), static_cast<size_t>(failures), seconds);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites name=\"kel_bot\" " + counts +
                      ">\n<testsuite name=\"kel_bot thresholds\" " + counts + ">\n";
    for (const ThresholdResult& r : results) {
        const std::string name = escapeMarkup(r.threshold.text);
        out += "<testcase classname=\"kel_bot.thresholds\" name=\"" + name + "\" time=\"0\">\n<properties>\n";
        // Escaped a line at a time: the escape would show a line break as \x0a.
        std::string said = escapeMarkup("expression: " + r.threshold.text) + "\n";
        out += "<property name=\"expression\" value=\"" + name + "\"/>\n";
        for (const auto& [key, value] : {std::pair{"measured", r.measured}, std::pair{"baseline", r.baseline}}) {
            if (!value) continue;
            const std::string text = figureText(r.threshold, *value);
            out += format(R"(<property name="%s" value=")", key) + escapeMarkup(text) + "\"/>\n";
            said += escapeMarkup(std::string(key) + ": " + text) + "\n";
        }
        out += "</properties>\n";
        if (!r.passed) out += "<failure type=\"threshold\" message=\"" + escapeMarkup(r.failure) + "\"/>\n";
        out += "<system-out>" + said + "</system-out>\n</testcase>\n";
    }
    return out + "</testsuite>\n</testsuites>\n";
}

}  // namespace kel
