// Launching a TA: its image from "ta_ns", the platform's program loader
// "rom/l4re" started in a new task with the TA's capabilities.
#pragma once

#include "app_task.h"
#include "tee_internal_api.h"

namespace VraLoader {

// The started task object of the TA (one reference, the caller's), or none.
// Launches are serialised by the loader mutex.
Task_ref launch(const TEE_UUID &uuid);
// The same with the loader binary and the image (loader mutex held).
Task_ref launch(const TEE_UUID &uuid, plat::Cap loader_binary, plat::Cap image);

// The manifest of a TA image: the ELF header check (throws the platform's
// runtime error -22 "not an ELF binary") and the walk over its auxiliary
// segments, each mapped read-only only while it is walked.
ta_manifest read_image_manifest(plat::Cap image);

// Whether the manifest names the requested TA.
bool verify_ta(const ta_manifest &m, const TEE_UUID &uuid);

// The manifest fields at debug level.
void dump_ta_manifest(const App_task &task);

}  // namespace VraLoader
