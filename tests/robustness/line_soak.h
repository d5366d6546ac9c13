#pragma once

namespace pyrelle::robust {

// pyrelle-soak --ports P [RUNS]: RUNS runs of pyrelle-upload, in this process, each to P
// simulated devices at once with a random ending per port (success, warnings and resends, a
// device error at a random record, program mode denied, silence after the last record, a
// missing port). Checks every port's result in the JSON report and the records each device
// received, and that descriptors, threads and memory stay flat. Returns the exit status.
int lineSoak(int ports, int runs);

}  // namespace pyrelle::robust
