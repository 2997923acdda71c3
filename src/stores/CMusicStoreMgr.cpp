/*
 * Stub bodies: Get answers null, the icon name is empty and no purchase completes.
 */
#include "stores/CMusicStoreMgr.h"

CMusicStoreMgr* CMusicStoreMgr::Get(bool) {
    return nullptr;
}

SuperString CMusicStoreMgr::GetStoreIconName(int) {
    return SuperString();
}

bool CMusicStoreMgr::CompletePurchase(CSong*) {
    return false;
}
