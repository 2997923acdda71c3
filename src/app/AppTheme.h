#pragma once
// The system appearance or accent colour changed. So far nothing keeps a
// colour that would need renewing; the theme's colour caches come later.
void HandleThemeChanged();
