#include "library/FilterData.h"

FilterData::FilterData(CPlayList* playlist, const CM_SortSpec& spec, const std::vector<UInt32>& columns,
                       const SuperString& text, bool)
    : i_playlistP(playlist), i_sortSpec(spec), i_columns(columns), i_text(text) {}

FilterData::FilterData(const FilterData& other)
    : i_playlistP(other.i_playlistP),
      i_sortSpec(other.i_sortSpec),
      i_columns(other.i_columns),
      i_text(other.i_text),
      i_words(other.i_words),
      i_number(other.i_number),
      i_progData(other.i_progData) {}

FilterData::~FilterData() = default;

const std::string& FilterData::GetResultIDsText() {
    if (!i_resultTextB) {
        i_resultIDsText.clear();
        for (uint64_t id : i_resultIDs) {
            if (!i_resultIDsText.empty()) i_resultIDsText += ',';
            i_resultIDsText += std::to_string(id);
        }
        i_resultTextB = true;
    }
    return i_resultIDsText;
}

void FilterData::SetResults(const std::vector<uint64_t>& ids, const std::string& text) {
    i_resultIDs = ids;
    i_resultIDsText = text;
    i_resultTextB = !text.empty();
}
