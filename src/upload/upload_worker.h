#pragma once
#include <memory>

#include "upload/upload_job.h"

namespace pyrelle {

// Runs one upload from start to end on the calling thread; owns and frees the job.
// Every report goes to job->listener on this thread, in order; onUploadComplete comes exactly
// once, last, after the port has been closed, and the job is freed after it returns.
// Blocks in writes (10 s at most each), in reply waits (5 s, or what the device announced) and
// in the exception endings' message boxes. job->abort, when set, cuts the waits short.
// Returns 0 after a successful upload, -1 after every other ending.
int UploadWorker(std::unique_ptr<UploadJob> job);

}  // namespace pyrelle
