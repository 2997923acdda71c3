#pragma once
// Metadata records made from a table for the sorting tests: each with its
// id in 'cmmt', its texts (UTF-8) and the keys set true.

#include <memory>
#include <utility>
#include <vector>

#include <QString>

#include "foundation/FourCharCodes.h"
#include "foundation/SuperString.h"
#include "songs/CMeta.h"

namespace sortrows {

struct Row {
    const char* id;
    std::vector<std::pair<const char*, const char*>> text;
    std::vector<const char*> trueKeys;
};

inline std::vector<std::unique_ptr<CMeta>> MakeRows(const std::vector<Row>& rows) {
    std::vector<std::unique_ptr<CMeta>> out;
    for (const Row& r : rows) {
        auto meta = std::make_unique<CMeta>();
        meta->SetValue(CharToOSType("cmmt"), r.id);
        for (auto& [key, value] : r.text) meta->SetValue(CharToOSType(key), SuperString(QString::fromUtf8(value)));
        for (const char* key : r.trueKeys) meta->SetValue(CharToOSType(key), true);
        out.push_back(std::move(meta));
    }
    return out;
}

} // namespace sortrows
