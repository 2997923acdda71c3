/*
 * Gives the theme-change post event a handler that does nothing yet.
 */
#include "app/AppTheme.h"

void HandleThemeChanged() {}
