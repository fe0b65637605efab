#pragma once

// Clears the state record and prepares the notification request.
void InitGlobals();
