/*
 * Default data source behaviour, plus a registry of the data sources that exist. Each constructor
 * adds its object to a set guarded by one mutex and each destructor removes it, so IsAlive can
 * answer from any thread. ItemControl called off the main thread packs the call into a
 * CMainThread_ItemControl, posts it and blocks until the main thread has run it. The proc checks
 * that the source still exists, calls the virtual ItemControl again and turns exceptions into an
 * int status, which the worker rethrows. On the main thread, commands 1, 2 and 13 act on the
 * browser; the other virtuals return empty defaults.
 */
#include "databrowser/CDataBrowserCallbacks.h"

#include <mutex>
#include <new>
#include <system_error>
#include <unordered_set>

#include "databrowser/CDataBrowser.h"
#include "foundation/AssertAlert.h"
#include "library/ILibraryUi.h"
#include "threads/CMainThreadProc.h"
#include "threads/CThreads.h"

namespace {

// The data sources that exist: a command a worker queued runs only if its
// data source is still one of them when the main thread gets to it.
std::mutex& LiveMutex() {
    // Allocated and never freed, so the mutex outlives static destruction and a data source
    // destroyed during program exit can still lock it.
    static std::mutex* const s_mutex = new std::mutex;
    return *s_mutex;
}

// Holds addresses only and never dereferences them; LiveMutex must be held for every access.
std::unordered_set<const CDataBrowserCallbacks*>& LiveSources() {
    static auto* const s_live = new std::unordered_set<const CDataBrowserCallbacks*>;
    return *s_live;
}

// A command of a worker, run on the main thread while the worker waits.
class CMainThread_ItemControl : public CMainThreadProc {
public:
    CMainThread_ItemControl(CDataBrowserCallbacks* source, DataBrowserItemID container,
                            DataBrowserItemID item, UInt32 command, std::vector<DataBrowserItemID>* items,
                            int* err)
        : CMainThreadProc("CDB CB ItemControl", true), i_sourceP(source), i_container(container),
          i_item(item), i_command(command), i_itemsP(items), i_errP(err) {}

    // A status already set leaves the command unrun. A source destroyed between posting and
    // running gives kCDB_BrowserGoneErr instead of a call through a freed pointer.
    void operator()() override {
        if (*i_errP) return;
        if (!CDataBrowserCallbacks::IsAlive(i_sourceP)) {
            *i_errP = kCDB_BrowserGoneErr;
            return;
        }
        try {
            // Virtual: a data source's own handling runs here too.
            i_sourceP->ItemControl(i_container, i_item, i_command, i_itemsP);
        } catch (int err) {
            // A thrown 0 is dropped, so the worker sees success.
            if (err) *i_errP = err;
        } catch (const std::bad_alloc&) {
            *i_errP = -41;
        } catch (const std::system_error&) {
            *i_errP = -617;
        } catch (const std::exception&) {
            *i_errP = -5361;
        }
    }

    // Posts itself and waits for the main thread to have run it.
    void RunAndWait() {
        // The proc and its error slot live on the worker's stack, so the wait has no timeout: the
        // worker must not return before the main thread has run it.
        i_sem.FirstWait();
        i_syncB = true;
        post();
        ScDisableInterruption noInterrupt;
        i_sem.wait(kWait_Forever);
    }

private:
    CDataBrowserCallbacks* i_sourceP;
    DataBrowserItemID i_container;
    DataBrowserItemID i_item;
    UInt32 i_command;
    std::vector<DataBrowserItemID>* i_itemsP;
    // Points at the worker's local status, which is valid only while the worker waits.
    int* i_errP;
};

} // namespace

CDataBrowserCallbacks::CDataBrowserCallbacks() {
    std::lock_guard<std::mutex> lock(LiveMutex());
    LiveSources().insert(this);
}

CDataBrowserCallbacks::~CDataBrowserCallbacks() {
    std::lock_guard<std::mutex> lock(LiveMutex());
    LiveSources().erase(this);
}

bool CDataBrowserCallbacks::IsAlive(const CDataBrowserCallbacks* source) {
    // Null is answered without taking the lock.
    if (!source) return false;
    std::lock_guard<std::mutex> lock(LiveMutex());
    return LiveSources().count(source) != 0;
}

int CDataBrowserCallbacks::MeasureText(CFStringRef) {
    AssertAlert("0", __FILE__, __LINE__);
    return 0;
}

bool CDataBrowserCallbacks::GetItemData(unsigned long, CDataBrowserItem*) {
    return false;
}

bool CDataBrowserCallbacks::SetItemData(unsigned long, CDataBrowserItem&) {
    return false;
}

long CDataBrowserCallbacks::ItemCompareEx(DataBrowserItemID, DataBrowserItemID, unsigned long) {
    return 0;
}

bool CDataBrowserCallbacks::ItemCompare(DataBrowserItemID a, DataBrowserItemID b, unsigned long property) {
    // Turns the three-way compare into a less-than test: -1 gives true, while 0 and 1 give false.
    return ItemCompareEx(a, b, property) < 0;
}

void CDataBrowserCallbacks::ItemNotify(DataBrowserItemID, UInt32) {}

void CDataBrowserCallbacks::ItemControl(DataBrowserItemID container, DataBrowserItemID item, UInt32 command,
                                        std::vector<DataBrowserItemID>* items) {
    // On a worker the main-thread path below runs through the proc. A nonzero status is passed to
    // FilterErr and then thrown as an int, the same form the main thread throws.
    if (!IsMainThread()) {
        int err = 0;
        CMainThread_ItemControl proc(this, container, item, command, items, &err);
        proc.RunAndWait();
        if (err) {
            FilterErr(err, true);
            throw err;
        }
        return;
    }
    CDataBrowser* browser = i_browserP;
    switch (command) {
    case kCDB_Cmd_AddItem:
        // Thrown as an int so that, on a worker, the proc catches it and carries it back as the
        // status.
        if (!browser) throw kCDB_BrowserGoneErr;
        browser->AddItem(item, container);
        // The source list acts on a row once it is there (a new CD selects
        // itself).
        ItemNotify(item, kCDB_Msg_ItemAdded);
        break;
    case kCDB_Cmd_RemoveItem:
        if (!browser) throw kCDB_BrowserGoneErr;
        // Sent before the removal, while the row is still in the browser. For an add the
        // notification comes after the row exists.
        ItemNotify(item, kCDB_Msg_ItemRemoved);
        browser->RemoveItem(item, container);
        break;
    case kCDB_Cmd_UpdateItems: {
        if (!browser) throw kCDB_BrowserGoneErr;
        std::vector<unsigned long> properties;
        // The changed properties are taken and cleared even when nothing ends up being repainted.
        browser->GetAndClearChagedPropVec(&properties);
        // Without a vector only the item is repainted. For example, item 7 with properties {a, b}
        // leads to UpdateItems({7}) once for a and once for b.
        const std::vector<DataBrowserItemID> list = items ? *items : std::vector<DataBrowserItemID>{item};
        if (properties.empty() || list.empty()) break;
        // A repaint that fails leaves the rest unpainted; nobody is told.
        try {
            for (unsigned long property : properties)
                browser->UpdateItems(list, container, property, g_preSort);
        } catch (...) {
        }
        break;
    }
    // Commands 15, 16, 17 and any unknown ones do nothing here.
    default:
        break;
    }
}

bool CDataBrowserCallbacks::AddDragItem(CDragRef&, DataBrowserItemID, void** itemRef) {
    if (itemRef) *itemRef = nullptr;
    return false;
}

bool CDataBrowserCallbacks::AcceptDrag(CDragRef&, DataBrowserItemID) {
    return false;
}

bool CDataBrowserCallbacks::ReceiveDrag(CDragRef&, DataBrowserItemID) {
    return false;
}

void CDataBrowserCallbacks::PostProcessDrag(CDragRef&, int) {}

CFStringRef CDataBrowserCallbacks::CopyItemPropertyToolTip(DataBrowserItemID, unsigned long) {
    return nullptr;
}

void CDataBrowserCallbacks::GetContextualMenu(QMenu**, UInt32*, CFStringRef*, void*) {}

void CDataBrowserCallbacks::SelectContextualMenu(QMenu*, UInt32, SInt16, UInt16) {}

void CDataBrowserCallbacks::DrawItem(DataBrowserItemID, unsigned long, UInt32, const Rect&, SInt16, bool) {}

bool CDataBrowserCallbacks::EditItem(DataBrowserItemID, unsigned long, CFStringRef, Rect*, bool*) {
    return false;
}

bool CDataBrowserCallbacks::HitTest(DataBrowserItemID, unsigned long, const Rect&, const Rect&, SInt16*) {
    return false;
}

UInt16 CDataBrowserCallbacks::DoClick(DataBrowserItemID, unsigned long, const Rect&, Point, UInt16) {
    return 0;
}

void CDataBrowserCallbacks::ItemDragRgn(DataBrowserItemID, unsigned long, const Rect&, OpaqueRgnHandle*) {}

UInt32 CDataBrowserCallbacks::ItemAcceptDrag(DataBrowserItemID item, unsigned long, const Rect&,
                                             CDragRef& drag) {
    // 4 when AcceptDrag accepts the drag, else 0.
    return AcceptDrag(drag, item) ? 4 : 0;
}

bool CDataBrowserCallbacks::ItemReceiveDrag(DataBrowserItemID item, unsigned long, UInt32, CDragRef& drag) {
    return ReceiveDrag(drag, item);
}

void CDataBrowserCallbacks::GetNameAndIcon(CPlayList*, SuperString*, CPixels**) {}
