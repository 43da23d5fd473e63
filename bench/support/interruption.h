// Ctrl-C or SIGTERM ends a benchmark early, but through its destructors: every
// process it started is ended by pid and every interface it made is removed.
#pragma once

namespace bench {

// From now on SIGINT and SIGTERM only set the flag that Interrupted() reads.
void StopOnSignals();
bool Interrupted();

}  // namespace bench
