#pragma once

// Sets the program's C locale for the texts it writes: dates and times (LC_TIME) follow the environment (LC_ALL,
// LC_TIME, LANG), every other category is "C", so numbers, character classes and system error texts read the
// same in both programs whatever the user's settings. Call it once at start, before any thread; the manager calls
// it after creating its application object, which sets every category from the environment.
// False when the environment names a locale that is not installed: dates and times then keep the C format.
bool SetProgramLocale();
