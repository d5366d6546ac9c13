#pragma once
#include <memory>

#include "upload/upload_job.h"

namespace pyrelle {

// Runs one upload from start to end on the calling thread; owns and frees the job.
// Returns 0 after a successful upload, -1 after every other ending.
int UploadWorker(std::unique_ptr<UploadJob> job);

}  // namespace pyrelle
