/*
 * Keeps the checker's per-component version records and builds the task titles for the update
 * site's requests. Store links live in a static list guarded by a mutex; SetStoreUpdateLinks
 * writes it and GetTransmogrifyRec reads it.
 */
#include "net/CCheckVersion.h"

#include <mutex>

namespace {
std::mutex s_linksMutex;
std::vector<CStoreUpdateLink> s_links;
} // namespace

CCheckVersion::CCheckVersion() {
    // The program's record comes first, so GetVersData(kProgramRecord) finds it.
    i_records.push_back(std::make_unique<CCheckVersData>(kProgramRecord, GetLongVersString()));
}

CCheckVersion::~CCheckVersion() = default;

CCheckVersData* CCheckVersion::GetVersData(OSType type) {
    for (const auto& record : i_records)
        if (record->GetType() == type) return record.get();
    return nullptr;
}

CCheckVersData* CCheckVersion::NewVersData() {
    i_records.push_back(std::make_unique<CCheckVersData>(0, SuperString()));
    return i_records.back().get();
}

void CCheckVersion::Idle(double) {}

void CCheckVersion::SetStoreUpdateLinks(std::vector<CStoreUpdateLink> links) {
    std::lock_guard lock(s_linksMutex);
    s_links = std::move(links);
}

TransmogrifyRec CCheckVersion::GetTransmogrifyRec() {
    TransmogrifyRec rec;
    rec.fragment = "dropbox";
    rec.service = "Sonvi";
    const SuperString checking = LocalizeTaskVerb("Checking App Version");
    rec.pairs.emplace_back("version.xml", checking);
    rec.pairs.emplace_back("version2.xml", checking);
    rec.pairs.emplace_back("Sonvi", LocalizeTaskVerb("Downloading Update"));
    std::lock_guard lock(s_linksMutex);
    for (const CStoreUpdateLink& link : s_links) {
        // The store's name is put in as text, never read as a format.
        SuperString check = LocalizeTaskVerb("Checking for Music Store update: %s");
        check.Replace("%s", link.storeName, false);
        // Each store adds two pairs, its catalogue file with ".json" added and its download, each
        // titled with the store's name.
        rec.pairs.emplace_back(link.catalogFile + ".json", check);
        SuperString download = LocalizeTaskVerb("Downloadnig Music Store update: %s");
        download.Replace("%s", link.storeName, false);
        rec.pairs.emplace_back(link.download, download);
    }
    return rec;
}
