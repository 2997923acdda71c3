// Song-name templates from the user's templates file: the input written as
// that file in the temporary home and loaded into the template list; each
// template then builds a name and is run over each line of the input as a
// file name. What a parse finds comes from the name, never from beyond it.

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>

#include "FuzzSupport.h"
#include "discs/FDB_Records.h"
#include "panels/NameTemplateParser.h"
#include "panels/SongNameTemplates.h"

namespace {

std::string TemplatesFolder() {
    return FuzzHome() + "/.config/Sonvi";
}

// Only the template alphabet: any other byte would post an alert, and
// alerts are not shown here.
std::string Legal(const std::string& nameTemplate) {
    std::string legal;
    for (char c : nameTemplate)
        if (std::string("LTRSIV-()[]{}/.| ").find(c) != std::string::npos) legal.push_back(c);
    return legal;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzSetUp();
    // The template menu is a widget menu.
    static QApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::error_code ignored;
    std::filesystem::create_directories(TemplatesFolder(), ignored);
    std::ofstream(TemplatesFolder() + "/" + kNameTemplatesFileName, std::ios::binary | std::ios::trunc)
        << bytes;

    g_TemplateMenuVec.clear();
    if (size_t(MenuSongNameTemplates_Create()) != g_TemplateMenuVec.size()) std::abort();

    std::vector<std::string> names;
    for (size_t start = 0; start <= bytes.size() && names.size() < 8;) {
        const size_t end = std::min(bytes.find('\n', start), bytes.size());
        names.push_back(bytes.substr(start, end - start).c_str());
        start = end + 1;
    }
    FDB_Entry entry;
    entry.title = FromUTF8(names.front());
    entry.artist = FromUTF8(names.back());
    entry.trackNumber = static_cast<uint32_t>(size);
    for (size_t i = 0; i < g_TemplateMenuVec.size() && i < 16; ++i) {
        const std::string& each = g_TemplateMenuVec[i];
        if (each.empty()) std::abort();
        (void)CreateNameFromTemplate(each.c_str(), &entry, nullptr, (size & 1) != 0).utf8();
        const std::string legal = Legal(each);
        for (const std::string& name : names) {
            SP_NewStringRec rec;
            ParseLevel(&rec, legal.c_str(), name.c_str());
            // Every piece comes out of the name; pieces of one part are
            // joined by a space each.
            for (const std::string& field : rec.fields)
                if (field.size() > 2 * name.size()) std::abort();
            SP_NewStringRec record;
            SuperString song = FromUTF8(name);
            SP_TemplateParse(FSRef(), &song, legal.c_str(), &record);
        }
    }
    std::filesystem::remove_all(TemplatesFolder(), ignored);
    return 0;
}
