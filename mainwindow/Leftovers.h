#pragma once
// What a run that was killed or crashed left behind, cleared at the next start: only our
// own files, by their names, never through a link.
namespace startup {

// Run by the one instance that runs, after the log's start lines and before anything
// else is written.
void RemoveLeftovers();

}  // namespace startup
