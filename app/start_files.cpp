#include "app/start_files.h"

#include <vector>

#include "coop/save_transfer.h"
#include "coop/story.h"
#include "platform/terminal_text.h"

namespace kel {
namespace {

bool failed(const char* option, const std::string& path, const std::string& why, std::string& error) {
    error = std::string("kel_bot: ") + option + ": cannot read ";
    appendPrintable(error, path);
    error += " (" + why + ")";
    return false;
}

}  // namespace

bool readStartFiles(Settings& settings, std::string& error) {
    std::vector<BotSettings*> kinds = {&settings.bot};
    for (Persona& p : settings.personas) kinds.push_back(&p.bot);
    for (BotSettings* bot : kinds) {
        std::string why;
        if (!readCoopSaved(*bot, why)) return failed("--coop-saved", bot->story.coopSavedFile, why, error);
        if (!readLoadSave(*bot, why)) return failed("--load-save", bot->save.loadSavePath, why, error);
    }
    return true;
}

}  // namespace kel
