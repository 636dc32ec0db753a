#pragma once
// What the sign-in window needs first and would otherwise wait for, set up on threads of
// their own while the start-up goes on.

namespace startup {

// Starts connecting to the desktop's session bus (the accessibility bridge and the secret
// store wait for it; without a bus the bus library first tries to start one) and loading
// the font database. Call it once, after the application object is set up. The real end
// of the program waits for both threads.
void BeginWarmUp();
// Waits until both are done. Safe to call more than once, and without a warm-up.
void EndWarmUp();

}  // namespace startup
