#pragma once
// The network services' task titles.

// Start-up: the analytics pinger's and the update checker's task-title
// records join the table, in that order.
void RegisterNetTaskNames();
