#include "threads/CDlgProgress.h"

void CDlgProgress::Inc(bool, bool, bool) {
    ++i_count;
}
