/*
 * Keeps one process-wide copy of the installed hooks. When no list or hook is present, the static
 * wrappers answer no button (-1) and editable.
 */
#include "databrowser/CDB_ListHooks.h"

namespace {
CDB_ListHooks s_hooks;
} // namespace

void CDB_ListHooks::Set(const CDB_ListHooks& hooks) {
    s_hooks = hooks;
}

const CDB_ListHooks& CDB_ListHooks::Get() {
    return s_hooks;
}

short CDB_ListHooks::ButtonControlType(CPlayList* list, UInt32 key) {
    return list && s_hooks.buttonControlType ? s_hooks.buttonControlType(list, key) : -1;
}

bool CDB_ListHooks::IsColumnMutable(CPlayList* list, UInt32 key) {
    return !list || !s_hooks.isColumnMutable || s_hooks.isColumnMutable(list, key);
}
