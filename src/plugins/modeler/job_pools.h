// The modeler's background work, each kind on a job pool of its own
// (common/base/jobs.h), shared by every instance and joined at the library's
// deinit. Each job that holds an instance's state is submitted with a stop
// function, so it always runs and leaves the instance's job list, also when
// the deinit's join cancels it.
#pragma once

#include "common/base/jobs.h"

namespace orvane::modeler {

// Restores building and preparing a model read from a file.
JobPool& model_build_pool();
// Re-downloads of a restored asset whose file is missing.
JobPool& redownload_pool();
// The editor's service requests, downloads, login and pictures (each editor
// window's gate bounds its own share).
JobPool& editor_work_pool();

}  // namespace orvane::modeler
