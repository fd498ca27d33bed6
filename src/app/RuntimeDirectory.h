#pragma once

namespace sonimage::app {

// Qt wants a private runtime folder and warns on every start when the session names none (a
// root shell, a cron job, a container). Names the folder Qt would fall back to, created
// private to this user, so scripts get clean output; leaves everything as it was when that
// folder exists but is not ours alone.
void ProvideRuntimeDirectory();

} // namespace sonimage::app
