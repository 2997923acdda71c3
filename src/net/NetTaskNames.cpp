/*
 * Adds the analytics and update-check task-title builders to the services table, analytics first.
 */
#include "net/NetTaskNames.h"

#include "net/CCheckVersion.h"
#include "net/CServersideAnalytics.h"

void RegisterNetTaskNames() {
    RegisterTaskNames(kTaskNames_Services, &CServersideAnalytics::GetTransmogrifyRec);
    RegisterTaskNames(kTaskNames_Services, &CCheckVersion::GetTransmogrifyRec);
}
